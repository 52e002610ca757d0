# SPDX-License-Identifier: MIT
# KEYS.COM: a resident test helper for running the pager in DOSBox from a script.
#
#   KEYS [d]     d = 0..3 sets bits 4-5 of the BIOS equipment word (0040:0010) first,
#                and the video mode that goes with it (mode 1 for 1, mode 3 for 0 and 2)
#
# It reads the key script KEYS.IN (the raw bytes that the pager's key reads are to
# give: 00h and a scan code for an extended key), creates SCREENS.BIN and stays
# resident with three hooks:
#   INT 16h  reads (AH 00h/10h) and peeks (AH 01h/11h) are answered from the script;
#            behind its end they go to the BIOS, that is to the real keyboard.
#   INT 21h  at every key read of the program (functions 08h and 0Ch) and at its end
#   INT 20h  (function 4Ch, or INT 20h, recorded as function 20h), before DOS acts,
#            one record is appended to SCREENS.BIN: the function number, the BIOS
#            video mode (0040:0049), the cursor shape (0040:0060, the end scan line,
#            then the start) and the cursor position of page 0 (0040:0050, column
#            then row),
#            then the 4,000 bytes of text video memory (B000h in mode 7, else
#            B800h), read on a stack of the helper's own. The first record, function
#            number 0, is the screen as the helper leaves it when it goes resident.
# DOS's own keyboard input (the CON device) reads through INT 16h, so the program's
# key reads and DOS's line input with its echo run as with a real keyboard.
# The script's keys are typed after the program asks for them: function 0Ch first
# empties the keyboard's type-ahead, and an emulator whose flush reads the keyboard
# through INT 16h (DOSBox-X; DOSBox looks at the BIOS buffer instead) would take the
# script's keys for type-ahead. So the helper runs the flush itself, as function 0Ch
# with AL = 0, with the script hidden, and then the function that AL names.
# While the DOS version reads below 2 (DOSBox's VER SET 1 0), function 4Ch does what
# it does on DOS 1, which does not have it: nothing, AL = 0. A program that ends by
# it there runs on behind the call.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        jmp     install

# ---- The resident part ------------------------------------------------------------

old16:  .long   0
old20:  .long   0
old21:  .long   0
keyPos: .word   0
keyLen: .word   0
saveSS: .word   0
saveSP: .word   0
saveAX: .word   0
hidden: .byte   0                  # nonzero: INT 16h does not see the script
tag:    .byte   0                  # the head of a record, in this order
mode:   .byte   0
shape:  .word   0
position: .word 0
dumpName: .asciz "SCREENS.BIN"

# AX = the next key event of the script, CX = how many script bytes it takes.
peekKey:
        movw    %cs:keyPos, %bx
        movw    $1, %cx
        movb    %cs:keys(%bx), %al
        xorb    %ah, %ah
        testb   %al, %al
        jnz     2f
        incw    %bx
        cmpw    %cs:keyLen, %bx
        jae     2f
        movb    %cs:keys(%bx), %ah
        movw    $2, %cx
2:      ret

# Carry set when the script has keys left.
keysLeft:
        pushw   %bx
        movw    %cs:keyPos, %bx
        cmpw    %cs:keyLen, %bx
        popw    %bx
        ret

int16:
        cmpb    $0, %cs:hidden
        jne     bios16
        call    keysLeft
        jnc     bios16
        cmpb    $0x00, %ah
        je      read16
        cmpb    $0x10, %ah
        je      read16
        cmpb    $0x01, %ah
        je      peek16
        cmpb    $0x11, %ah
        je      peek16
bios16:
        ljmp    *%cs:old16
read16:
        pushw   %bx
        pushw   %cx
        call    peekKey
        addw    %cx, %cs:keyPos
        popw    %cx
        popw    %bx
        iret
peek16:
        pushw   %bx
        pushw   %cx
        call    peekKey
        popw    %cx
        popw    %bx
        pushw   %bp
        movw    %sp, %bp
        andw    $0xFFBF, 6(%bp)    # ZF clear in the caller's flags: a key is there
        popw    %bp
        iret

# Calls the previous INT 21h handler as an interrupt.
.macro DOS
        pushf
        lcall   *%cs:old21
.endm

int21:
        cmpb    $0x08, %ah
        je      dump
        cmpb    $0x0C, %ah
        je      flush21
        cmpb    $0x4C, %ah
        je      end21
        ljmp    *%cs:old21
dump:
        movw    %ax, %cs:saveAX
        movb    %ah, %cs:tag
        call    saveScreen
        movw    %cs:saveAX, %ax
        ljmp    *%cs:old21
# Function 0Ch: the screen, the flush with the script hidden, then the input
# function of AL (01h, 06h, 07h, 08h or 0Ah) as DOS would run it; any other AL
# asks for the flush alone, and DOS gives back AL = 0 then.
flush21:
        movw    %ax, %cs:saveAX
        movb    %ah, %cs:tag
        call    saveScreen
        movb    $1, %cs:hidden
        movw    $0x0C00, %ax
        DOS
        movb    $0, %cs:hidden
        movw    %cs:saveAX, %ax
        movb    %al, %ah
        cmpb    $0x01, %al
        je      12f
        cmpb    $0x06, %al
        je      12f
        cmpb    $0x07, %al
        je      12f
        cmpb    $0x08, %al
        je      12f
        cmpb    $0x0A, %al
        je      12f
        movb    $0, %al
        iret
12:     ljmp    *%cs:old21
end21:
        movw    %ax, %cs:saveAX
        movb    %ah, %cs:tag
        call    saveScreen
        pushw   %bx
        pushw   %cx
        movw    $0x3000, %ax
        DOS
        popw    %cx
        popw    %bx
        cmpb    $2, %al
        movw    %cs:saveAX, %ax
        jae     11f
        movb    $0, %al            # DOS 1: no such function
        iret
11:     ljmp    *%cs:old21

int20:
        movw    %ax, %cs:saveAX
        movb    $0x20, %cs:tag
        call    saveScreen
        movw    %cs:saveAX, %ax
        ljmp    *%cs:old20

# Appends one record to SCREENS.BIN: `tag`, the video mode, the cursor, the video
# memory.
saveScreen:
        pushf
        movw    %ss, %cs:saveSS
        movw    %sp, %cs:saveSP
        movw    %cs, %ax
        movw    %ax, %ss
        movw    $stackTop, %sp
        sti
        pushal
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds

        movw    $0x3D01, %ax       # open SCREENS.BIN for writing
        movw    $dumpName, %dx
        DOS
        jc      3f
        movw    %ax, %bx
        movw    $0x4202, %ax       # to its end
        xorw    %cx, %cx
        xorw    %dx, %dx
        DOS
        movw    $0x40, %ax         # the video mode and the cursor
        movw    %ax, %es
        movb    %es:0x49, %al
        movb    %al, mode
        movw    %es:0x60, %ax
        movw    %ax, shape
        movw    %es:0x50, %ax
        movw    %ax, position
        movb    $0x40, %ah         # the record's head
        movw    $6, %cx
        movw    $tag, %dx
        DOS
        movw    $0xB800, %ax       # the video memory of the current mode
        cmpb    $7, %es:0x49
        jne     4f
        movw    $0xB000, %ax
4:      movw    %ax, %ds
        movb    $0x40, %ah
        movw    $4000, %cx
        xorw    %dx, %dx
        DOS
        pushw   %cs
        popw    %ds
        movb    $0x3E, %ah         # close
        DOS
3:
        popw    %es
        popw    %ds
        popal
        cli
        movw    %cs:saveSS, %ss
        movw    %cs:saveSP, %sp
        popf
        ret

# ---- Installation (its code stays resident too; it is small) ----------------------

keysName: .asciz "KEYS.IN"

install:
        # Equipment bits from the command tail's first non-blank character.
        movw    $0x81, %si
5:      lodsb
        cmpb    $' ', %al
        je      5b
        subb    $'0', %al
        cmpb    $3, %al
        ja      6f
        movb    %al, %dl
        movw    $0x40, %ax
        movw    %ax, %es
        movb    %dl, %al
        shlb    $4, %al
        andb    $0xCF, %es:0x10
        orb     %al, %es:0x10
        pushw   %ds
        popw    %es
        movw    $0x0003, %ax
        cmpb    $1, %dl
        jne     7f
        movw    $0x0001, %ax
7:      cmpb    $3, %dl
        je      6f
        int     $0x10
6:
        # The key script.
        movw    $0x3D00, %ax
        movw    $keysName, %dx
        int     $0x21
        jc      8f
        movw    %ax, %bx
        movb    $0x3F, %ah
        movw    $keysSize, %cx
        movw    $keys, %dx
        int     $0x21
        jc      9f
        movw    %ax, keyLen
9:      movb    $0x3E, %ah
        int     $0x21
8:
        # An empty SCREENS.BIN.
        movb    $0x3C, %ah
        xorw    %cx, %cx
        movw    $dumpName, %dx
        int     $0x21
        jc      10f
        movw    %ax, %bx
        movb    $0x3E, %ah
        int     $0x21
10:
        # The screen as the program under test will find it (saveScreen calls DOS
        # through old21).
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old21
        movw    %es, old21 + 2
        pushw   %ds
        popw    %es
        movb    $0, tag
        call    saveScreen

        # The hooks.
        movw    $0x3516, %ax
        int     $0x21
        movw    %bx, old16
        movw    %es, old16 + 2
        movw    $0x3520, %ax
        int     $0x21
        movw    %bx, old20
        movw    %es, old20 + 2
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old21
        movw    %es, old21 + 2
        pushw   %ds
        popw    %es
        movw    $0x2516, %ax
        movw    $int16, %dx
        int     $0x21
        movw    $0x2520, %ax
        movw    $int20, %dx
        int     $0x21
        movw    $0x2521, %ax
        movw    $int21, %dx
        int     $0x21

        # Stay resident: the whole program with its buffers.
        movw    $0x3100, %ax
        movw    $__program_paragraphs, %dx
        int     $0x21

        .set    keysSize, 4096
        .section .bss
keys:   .fill   keysSize
        .balign 2
        .fill   512
stackTop:

        .section .note.GNU-stack, "", @progbits
