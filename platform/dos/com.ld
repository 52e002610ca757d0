/* SPDX-License-Identifier: MIT */
/* Layout of a .COM program. MS-DOS loads the file's bytes at offset 100h of one
   segment, behind the 256-byte program segment prefix, and jumps to its first byte;
   CS, DS, ES and SS all hold that segment. So the start-up code comes first, then
   code, constants and initialised data; the zeroed data (.bss) takes no room in the
   file and is cleared by the start-up code. Everything behind __program_end belongs
   to the program to lay out (the pager puts its shadow screen, stack and text
   buffer there). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  /* The programs have no constructors to run before their entry; the assertion
     below turns one into a link error instead of a silently unset object. */
  .init_array : {
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /* First paragraph behind the program, counted from the start of its segment. */
  __program_paragraphs = ABSOLUTE((__bss_end + 15) / 16);
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}

ASSERT(__init_array_end == __init_array_start,
       "a global object needs a constructor: make it constinit or constexpr")
ASSERT(__bss_end <= 0xE000, "the program and its data leave too little of its segment free")
