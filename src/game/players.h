// The players: the player tick that turns held keys into walking and jumps
// for both characters, and the jump arcs that carry them through the air.
#pragma once

// Player tick, 200 per second (5,965 timer ticks): keys, walking, facing,
// walk frames, jump start, re-timing of the jump arcs, collisions. Installed
// by the menu when a match is chosen; removes itself after player one dies.
void zorko_go();

// Jump-arc ticks of player one and player two: one pixel up or down per call,
// the landing, then the character's collision pass. Re-timed from the jump
// phase on every player tick; each removes itself on landing.
void zor_jump();
void wes_jump();
