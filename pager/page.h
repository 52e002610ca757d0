// SPDX-License-Identifier: MIT
// Page drawing: one page of the text into rows 0 to 22 of the ScreenSurface.
#pragma once

#include "platform/types.h"

constexpr u8 kTextAttribute = 0x71;   // blue on light grey: text and row blanks
constexpr u8 kEndAttribute = 0x07;    // light grey on black: rows below the text

// The view, moved by the key loop. Offset of the line shown on row 0: always a line
// start (which may be the end marker behind the end banner).
extern u16 PageTop;

// Leading characters of every line left out by the page drawing; wraps from 65535 to 0.
extern u16 HorizontalOffset;

// Draws the 23 lines from `pageTop` (a line start, or an end marker), each with its
// first HorizontalOffset characters left out and cut at the screen's width. Writes
// every cell of rows 0 to 22, except when `pageTop` is on an end marker, where the
// text area keeps what it shows. Never touches rows 23 and 24. In the shadowed case
// ends with RefreshScreen.
void DrawPage(u16 pageTop);
