// Enemies and scenery: bringing pre-generated enemies into play, their fall
// and their walk, and the three drifting clouds. All are timer ticks.
#pragma once

// Spawn tick: puts the next pool slot into play. Once a second at first,
// re-timed faster by the frame loop; also called once by the match start.
void tupt_dodaj();

// Enemy tick, 100 per second (11,931 timer ticks): the shared walk-frame
// counter, every enemy in play falls or walks one pixel, then both collision passes.
void go_tupta();

// Cloud ticks: clouds 1, 2 and 3 drift right at 10, 20 and 30 pixels per
// second and come back from x -64 at a new height. Never removed.
void chmur1_go();
void chmur2_go();
void chmur3_go();
