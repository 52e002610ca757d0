// SPDX-License-Identifier: MIT
// The status rows: row 23 carries the search prompt, row 24 one short message.
#pragma once

#include "platform/types.h"

// 1 while rows 23 and 24 hold a prompt or a message, 0 while they are wholly blank.
extern u8 MessageShown;

// Writes `length` bytes of `text` (1 to columns) at row 24 from column 0 in
// `attribute`, and nothing else: the rest of row 24 and row 23 keep what they hold.
// Sets MessageShown; in the shadowed case shows both status rows at once.
void ShowMessage(const char* text, u16 length, u8 attribute);

// Blanks rows 23 and 24 (20h, 07h), clears MessageShown; in the shadowed case shows
// both rows at once.
void ClearStatusRows();
