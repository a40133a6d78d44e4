// Combat and scoring: every meeting of a character with an enemy, the other
// character, a trampoline and the side walls, and the kill-streak rules.
#pragma once

// Player one's collision pass: stomps and deaths over every enemy in play,
// record folding, the multikill close, head bounces and side pushes, the
// trampolines and the walls. Called after every move by the player tick, the
// jump arc of player one and the enemy tick; does nothing once player one is dead.
void kolizje_zorko();

// Player two's collision pass, the same without record folding. Does nothing
// in a one-player match or once player one is dead.
void kolizje_wesko();

// Message countdown ticks, once a second: lower the jumpkill, multikill and
// multijumpkill message times by one and remove themselves at 0. Installed by
// the collision passes when their streak happens.
void jumpk_tim();
void multik_tim();
void multijumpk_tim();
