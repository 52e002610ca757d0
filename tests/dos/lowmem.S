# SPDX-License-Identifier: MIT
# LOWMEM.COM: a test helper that runs a .COM program in a memory block of a chosen size.
#
#   LOWMEM n PROGRAM.COM [TAIL]
#
# n is the block's size in 16-byte paragraphs, counted from the program segment
# prefix (PSP) on, in decimal. The helper allocates a block of exactly n paragraphs,
# reads the program into it at offset 100h and gives it a PSP as DOS would: a copy of
# its own (so the same standard handles, environment, parent and exit addresses), the
# memory top at offset 2 set to the block's end, TAIL (with the blank in front of it)
# as the command tail, its own file table, and SP at the block's top (at most FFFEh)
# with a zero word there. The program then runs in the helper's place: its PSP becomes
# the current one and owns the helper's memory too, so that its end frees all of it
# and returns to the shell with the program's exit code, as if the shell had started
# it. When the block cannot be had or is too small for the file, the helper writes
# a line and ends with exit code 2.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        movw    $stackTop, %sp      # a stack inside the block kept below
        cld

        # n, in decimal.
        movw    $0x81, %si
        call    skipBlanks
        xorw    %bx, %bx
1:      lodsb
        subb    $'0', %al
        cmpb    $9, %al
        ja      2f
        movzbw  %al, %ax
        imulw   $10, %bx
        addw    %ax, %bx
        jmp     1b
2:      decw    %si
        movw    %bx, blockSize

        # The program's name, up to a blank or the end of the tail.
        call    skipBlanks
        movw    $programName, %di
3:      lodsb
        cmpb    $' ', %al
        je      4f
        cmpb    $0x0D, %al
        je      4f
        stosb
        jmp     3b
4:      decw    %si
        movb    $0, (%di)
        movw    %si, tailStart

        # Keep only this program's own paragraphs, then take the block.
        movb    $0x4A, %ah
        movw    $__program_paragraphs, %bx
        int     $0x21
        movb    $0x48, %ah
        movw    blockSize, %bx
        int     $0x21
        jc      noBlock
        movw    %ax, child

        # The file at child:0100h; it must leave 256 bytes of the block free.
        movw    $0x3D00, %ax
        movw    $programName, %dx
        int     $0x21
        jc      noFile
        movw    %ax, %bx
        movl    $0, %eax
        movw    blockSize, %ax
        shll    $4, %eax
        cmpl    $0x10000, %eax
        jbe     5f
        movl    $0x10000, %eax
5:      subl    $0x200, %eax
        jbe     tooSmall
        movw    %ax, %cx            # the most the file may hold, and one byte more
        movw    %ax, room
        pushw   %ds
        movw    child, %ds
        movw    $0x100, %dx
        movb    $0x3F, %ah
        int     $0x21
        popw    %ds
        jc      noFile
        pushw   %ax
        movb    $0x3E, %ah
        int     $0x21
        popw    %ax
        cmpw    room, %ax
        jae     tooSmall

        # The PSP: a copy of this one, then its own fields.
        movw    child, %es
        xorw    %si, %si
        xorw    %di, %di
        movw    $0x100, %cx
        rep movsb
        movw    child, %ax
        addw    blockSize, %ax
        movw    %ax, %es:2          # memory top
        movw    $0x18, %es:0x34     # file table pointer: the PSP's own table
        movw    child, %ax
        movw    %ax, %es:0x36
        movw    $0x5C, %di          # two unopened file control blocks
        movw    $2, %dx
6:      movb    $0, %al
        stosb
        movb    $' ', %al
        movw    $11, %cx
        rep stosb
        movw    $4, %cx
        movb    $0, %al
        rep stosb
        decw    %dx
        jnz     6b
        movw    tailStart, %si      # the command tail, closed by CR
        movw    $0x81, %di
        xorw    %cx, %cx
7:      lodsb
        stosb
        cmpb    $0x0D, %al
        je      8f
        incw    %cx
        jmp     7b
8:      movb    %cl, %es:0x80

        # This helper's memory (its block, its environment) passes to the program.
        movw    child, %dx
        movw    %cs, %ax
        call    giveBlock
        movw    0x2C, %ax
        call    giveBlock
        movw    child, %ax
        call    giveBlock

        movb    $0x50, %ah          # the program's PSP is the current one
        movw    child, %bx
        int     $0x21
        pushw   %ds
        movw    child, %ds
        movw    $0x80, %dx
        movb    $0x1A, %ah          # and its default transfer area
        int     $0x21
        popw    %ds

        # SP at the block's top with a zero word there, all segments the PSP.
        movw    room, %bx
        addw    $0x1FE, %bx
        movw    child, %ax
        cli
        movw    %ax, %ss
        movw    %bx, %sp
        sti
        movw    $0, %ss:(%bx)
        movw    %ax, %ds
        movw    %ax, %es
        pushw   %ax
        pushw   $0x100
        xorw    %ax, %ax
        xorw    %bx, %bx
        lret

# Makes DX the owner of the block at segment AX, if this helper owns it.
giveBlock:
        pushw   %es
        decw    %ax
        movw    %ax, %es
        movw    %cs, %ax
        cmpw    %ax, %es:1
        jne     9f
        movw    %dx, %es:1
9:      popw    %es
        ret

skipBlanks:
        lodsb
        cmpb    $' ', %al
        je      skipBlanks
        decw    %si
        ret

noBlock:
        movw    $noBlockText, %dx
        jmp     failed
noFile:
        movw    $noFileText, %dx
        jmp     failed
tooSmall:
        movw    $tooSmallText, %dx
failed:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C02, %ax
        int     $0x21

noBlockText:  .ascii "LOWMEM: no block of that size\r\n$"
noFileText:   .ascii "LOWMEM: the program cannot be read\r\n$"
tooSmallText: .ascii "LOWMEM: the block is too small for the program\r\n$"

        .section .bss
blockSize:   .word 0
child:       .word 0
room:        .word 0
tailStart:   .word 0
programName: .fill 80
        .balign 2
        .fill   256
stackTop:

        .section .note.GNU-stack, "", @progbits
