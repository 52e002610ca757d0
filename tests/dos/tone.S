# SPDX-License-Identifier: MIT
# TONE.COM: a test helper that sounds 1,193,182 / 1,193 Hz (about 1 kHz) on the PC
# speaker for 4 BIOS timer ticks (about 220 ms) and then keeps silent for 55 ticks
# (about 3 s). DOSBox loses the start of the first tone of a session; the sound
# tests play this one first, and the silence behind it marks where the program under
# test begins in the recording.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        movb    $0xB6, %al          # timer channel 2: low then high byte, square wave
        outb    %al, $0x43
        movw    $1193, %ax
        outb    %al, $0x42
        movb    %ah, %al
        outb    %al, $0x42
        inb     $0x61, %al          # speaker on
        orb     $3, %al
        outb    %al, $0x61
        movw    $4, %cx
        call    waitTicks
        inb     $0x61, %al          # speaker off
        andb    $0xFC, %al
        outb    %al, $0x61
        movw    $55, %cx
        call    waitTicks
        movw    $0x4C00, %ax
        int     $0x21

# Waits for CX changes of the low byte of the BIOS tick count at 0040:006Ch.
waitTicks:
        movw    $0x40, %ax
        movw    %ax, %es
1:      movb    %es:0x6C, %al
2:      cmpb    %es:0x6C, %al
        je      2b
        loop    1b
        pushw   %ds
        popw    %es
        ret

        .section .note.GNU-stack, "", @progbits
