// SPDX-License-Identifier: MIT
// The tune of bravolt: five constant music strings and the fixed order of seven in
// which they are played. The PlayState carries from one string to the next, so the
// first string only sets the tempo, length and articulation of the whole piece.
#pragma once

#include "tune/music.h"

extern const MusicString TuneSetup;  // tempo 170, eighths, staccato; sounds nothing
extern const MusicString PhraseA;
extern const MusicString PhraseB;
extern const MusicString PhraseC;    // begins in the octave PhraseB ends in (3)
extern const MusicString PhraseD;    // "O3" and then the whole of PhraseC

// The order of play: setup, A, B, C, D, A, B.
constexpr int kTuneSteps = 7;
extern const MusicString* const TuneOrder[kTuneSteps];

// Plays the seven strings of TuneOrder in order, each to its end.
void PlayTune();
