// SPDX-License-Identifier: MIT
// Search: forward through the TextBuffer for a text of up to 31 characters, the
// letters a to z matched without regard to case, from the line below the top line.
#pragma once

#include "platform/dos_services.h"
#include "platform/types.h"

// The remembered search text, upper-cased (a-z only), in the line-input buffer it is
// read into: `count` is its length (0 to 31), `capacity` 32 counting the Enter.
extern LineBuffer SearchText;

// Row 23 "Search:" in 70h, row 24 the F10 hint in 0Eh.
void PromptSearch();

// Reads a new SearchText at row 23, column 7 with the cursor shown, then blanks the
// status rows and upper-cases the text. Replaces the old text whole, by an empty one too.
void ReadSearchText();

// The start of the line holding the next match of SearchText below the line at
// `pageTop`, or `pageTop` itself when SearchText is empty or nothing matches before
// the end marker ("Not Found!" then shows on row 24).
u16 FindNext(u16 pageTop);
