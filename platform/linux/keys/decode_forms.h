// SPDX-License-Identifier: MIT
// What the parts of the key decoder share among themselves; keys.h is what the rest
// of the backend sees. decode_forms.cpp knows where escape sequences end and reads
// the forms that terminals send whatever their description says (the common forms
// of ESC [ and ESC O, the keyboard protocol's CSI u, the mouse reports);
// key_table.cpp builds the table from the terminal description with them, and
// keys.cpp decodes the input by the table and by them.
#pragma once

#include "platform/linux/keys/keys.h"
#include "platform/types.h"

namespace lnx::key_forms {

// Where a sequence that begins at the front of the bytes ends: its length, and
// whether it is whole; when the bytes stop before its end, all of them and not whole.
struct SequenceEnd {
  int length;
  bool complete;
};

// The end of a control sequence (Esc [ or Esc O) whose parameters begin at `i`.
SequenceEnd ControlSequenceEnd(const u8* bytes, int count, int i);
// The end of a string (Esc ], Esc P, Esc _, Esc ^, Esc X) whose text begins at `i`.
SequenceEnd StringEnd(const u8* bytes, int count, int i);
// The end of an Esc-intermediate-final sequence whose intermediates begin at `i`.
SequenceEnd IntermediateSequenceEnd(const u8* bytes, int count, int i);
// A sequence that ends at `end`, dropped or waited for.
DecodedKey DropSequence(SequenceEnd end, bool final);

// The PC scan code of Alt with a letter or digit, 0 for a character without one.
u8 AltScanCode(u8 c);

// What a complete sequence of `length` bytes (ESC [ or ESC O) is by the common forms.
DecodedKey CommonForm(const u8* bytes, int length);
// The old form of mouse report, whose ESC [ M is at the front of `count` bytes.
DecodedKey OldMouseReport(const u8* bytes, int count, bool final);
// Whether `sequence` is a whole control sequence that the common forms read as a key.
bool IsCommonForm(const char* sequence);

}  // namespace lnx::key_forms
