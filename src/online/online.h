// Online play: two players on two machines (--host, --join), each steering
// with its own keys and pads, the match run by rollback (rollback.h) over the
// network (network.h). The host is player one, the joiner player two.
//
// The session's screens, in turn:
//   waiting   the host: "WAITING FOR A PLAYER" and its port ("A player is
//             connecting" while one is; one that says no hello within 3 s
//             is dropped); the joiner: "JOINING" and the address (no answer
//             in 3 s: exit 3; an answer but no match within 10 s: exit 3)
//   both ready "BOTH READY" and which player this side is, for a second,
//             once both said hello (same game and version) and are ready
//   the match both machines run it together; Esc or Start on either ends it
//             for both, at the same step; an end the other does not take
//             within 1 s ends it here, and the other is told; a peer that
//             sends no new input for 5 s is given up
//   game over "GAME OVER!" over the match's last frame, the same on both;
//             Enter: ready for the next match ("WAITING FOR THE OTHER
//             PLAYER" until both are), Esc: leave
//   leaving   Esc on the waiting or game-over screen (status 0); the other
//             side sees "THE OTHER PLAYER LEFT": the host waits for a new
//             player, the joiner exits (status 5)
// A checksum mismatch is one line naming the step: the joiner ends (status
// 6), the host waits for another player; the host never ends but by its own
// Esc or a signal. Exit statuses: 0 left, 2 a bad address or port, 3 the
// network (a port in use, a name that does not resolve, an IPv6 address, no
// answer, no route, a host busy or closing, no match started), 4 another game
// or version, 5 the other player lost, 6 out of step, 128 + a signal's number.
// Lines about players who come and go are said at most once in 10 s a kind.
#pragma once

#include <string>

struct BITMAP;

// Exit statuses of online play.
enum : int { S_SIEC = 3, S_WERSJA = 4, S_ZGUBIONY = 5, S_ROZBIEZNOSC = 6 };

// The network set up as --host or --join says, before the display opens, on
// `port` where the address names none (0: port_domyslny; the settings file's
// [online] port): -1 when it is, else the exit status, said in one line on
// stderr (2 in a build without the network, network.h). The host asks its
// router to open the port when `mapuj` (router.h; never for a loopback
// address); --join with no address takes `dolacz` (the settings' [online]
// join), or else looks for hosts on the local network (lan.h): none is
// status 3, several are picked from on the screen. Called by gra() when
// opcje.siec is set.
int otworz_siec(int port, bool mapuj, const std::string &dolacz, int widzow = 4);

// The whole online session, from the waiting screen to leaving, with the
// input delay `opoznienie` in steps (-1: 2; the settings file's [online]
// delay); returns the exit status. Called by gra() instead of the menus.
int gra_online(BITMAP *b, int opoznienie);
