// SPDX-License-Identifier: MIT
// The tune's data and its order of play. Each string is a counted text; the arrays
// below are only where the characters live, and their terminators are not counted.
#include "tune/tune.h"

namespace {

constexpr char kTuneSetup[] = "L8 T170 MS";
constexpr char kPhraseA[] = "O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DCO3AFAO4C2";
constexpr char kPhraseB[] = "O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DO3AFAO4DO3D2";
constexpr char kPhraseC[] = "ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2";
constexpr char kPhraseD[] = "O3ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2";

// The length of a text without its terminator.
template <u16 N>
constexpr u16 Counted(const char (&)[N]) {
  return N - 1;
}

static_assert(Counted(kTuneSetup) == 10);
static_assert(Counted(kPhraseA) == 41);
static_assert(Counted(kPhraseB) == 43);
static_assert(Counted(kPhraseC) == 42);
static_assert(Counted(kPhraseD) == 44);

}  // namespace

const MusicString TuneSetup = {Counted(kTuneSetup), kTuneSetup};
const MusicString PhraseA = {Counted(kPhraseA), kPhraseA};
const MusicString PhraseB = {Counted(kPhraseB), kPhraseB};
const MusicString PhraseC = {Counted(kPhraseC), kPhraseC};
const MusicString PhraseD = {Counted(kPhraseD), kPhraseD};

const MusicString* const TuneOrder[kTuneSteps] = {&TuneSetup, &PhraseA, &PhraseB, &PhraseC,
                                                  &PhraseD,   &PhraseA, &PhraseB};

void PlayTune() {
  for (const MusicString* step : TuneOrder) PlayMusic(*step);
}
