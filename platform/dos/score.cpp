// SPDX-License-Identifier: MIT
// platform/score.h on MS-DOS: BRAVOLT.COM only plays, so the notes it is told of go
// nowhere (and with link-time optimisation the telling costs no code).
#include "platform/score.h"

void NotePlayed(const PlayedNote&) {}
