// Online play: two players on two machines (--host, --join), each steering
// with its own keys and pads, the match run by rollback (rollback.h) over the
// network (network.h). The host is player one, the joiner player two.
//
// The session's screens, in turn:
//   waiting   the host: "WAITING FOR A PLAYER" and its port; the joiner:
//             "JOINING" and the address (no answer in 3 s: exit 3)
//   both ready "BOTH READY" and which player this side is, for a second,
//             once both said hello (same game and version) and are ready
//   the match both machines run it together; Esc or Start on either ends it
//             for both, at the same step
//   game over "GAME OVER!" over the match's last frame, the same on both;
//             Enter: ready for the next match ("WAITING FOR THE OTHER
//             PLAYER" until both are), Esc: leave
//   leaving   Esc on the waiting or game-over screen (status 0); the other
//             side sees "THE OTHER PLAYER LEFT": the host waits for a new
//             player, the joiner exits (status 5)
// A checksum mismatch ends the session on both with one line naming the step
// (status 6). Exit statuses: 0 left, 2 a bad address or port, 3 the network
// (a port in use, a name that does not resolve, an IPv6 address, no answer),
// 4 another game version, 5 the other player lost, 6 out of step, 128 + a
// signal's number.
#pragma once

struct BITMAP;

// Exit statuses of online play.
enum : int { S_SIEC = 3, S_WERSJA = 4, S_ZGUBIONY = 5, S_ROZBIEZNOSC = 6 };

// The network set up as --host or --join says, before the display opens, on
// `port` where the address names none (0: port_domyslny; the settings file's
// [online] port): -1 when it is, else the exit status, said in one line on
// stderr (2 in a build without the network, network.h). Called by gra() when
// opcje.siec is set.
int otworz_siec(int port);

// The whole online session, from the waiting screen to leaving, with the
// input delay `opoznienie` in steps (-1: 2; the settings file's [online]
// delay); returns the exit status. Called by gra() instead of the menus.
int gra_online(BITMAP *b, int opoznienie);
