# SPDX-License-Identifier: MIT
# Start-up code of a .COM program, placed first in the file by platform/dos/com.ld.
#
# MS-DOS enters here at offset 100h with CS = DS = ES = SS = the program segment
# prefix and SP near the top of the segment. The compiled code runs with 32-bit
# operands and addresses, so the high word of ESP must be zero; it also expects the
# direction flag clear and the zeroed data cleared. Then the program's logic runs;
# it ends through EndProgram and never comes back here.
#
# A program that lays out memory behind itself (the pager) links a CheckMemory,
# which runs first, before .bss is cleared, and ends the program when DOS gave it
# too little memory. Without one the reference stays zero and nothing is checked.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
        .weak   CheckMemory
_start:
        cld
        movzwl  %sp, %esp

        movl    $CheckMemory, %eax
        testl   %eax, %eax
        jz      1f
        calll   *%eax
1:

        # Clear .bss, which the file does not hold.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        calll   ProgramMain

        # Not reached; should it ever be, end with exit code 0.
        movw    $0x4c00, %ax
        int     $0x21

        # The program needs no executable stack (this only quiets the ELF linker).
        .section .note.GNU-stack, "", @progbits
