// SPDX-License-Identifier: MIT
// The PC BIOS video services and the display hardware the pager drives: the BIOS
// equipment word, INT 10h (mode, cursor), text video memory and the colour adapter's
// status register. Backends without this hardware provide the same promises.
#pragma once

#include "platform/types.h"

// The BIOS equipment word (INT 11h); bits 4-5 tell the initial video mode.
u16 EquipmentWord();

// Sets text mode 1 (40 x 25 colour) or 3 (80 x 25 colour): blanks the screen, puts
// the cursor at the top left and gives it the mode's standard shape.
void SetVideoMode(u8 mode);

// Cursor of display page 0; a shape is start scan line << 8 | end scan line.
u16 ReadCursorShape();
void SetCursorShape(u16 shape);
void SetCursorPosition(u8 row, u8 column);

// Chooses the segment of the text video memory that WriteVideoCell writes:
// B800h on a colour adapter, B000h on a monochrome one.
void SelectVideoMemory(u16 segment);

// Writes one cell (low byte the character, high byte the attribute) of display
// page 0; cell number `index` lies at byte offset 2 * index.
void WriteVideoCell(u16 index, u16 cell);

// True while the colour display is in a retrace interval (port 3DAh bit 0).
bool InRetrace();

// Masks and unmasks maskable interrupts.
void DisableInterrupts();
void EnableInterrupts();

// Says that what video memory holds is now a complete frame: a backend that shows video
// memory elsewhere may show it now. Nothing happens where video memory is the screen.
void EndFrame();
