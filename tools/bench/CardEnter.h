#pragma once

#include <cstdint>
#include <vector>

class BareSide;
class TDM;

// Times per `card_enter`: entering the card of one repair is short, so each side does
// it this many times in a row and the figure is the whole run.
inline constexpr int CardEntries = 200;

// The repair whose card is entered: one with a write-off holding lines (the most any
// card reads), found by the bare engine `bare`, and that write-off. Zeros when the
// store has none.
struct CardTarget {
    int64_t dvc = 0;
    int64_t doc = 0;
};
CardTarget findCardTarget(BareSide &bare);

// Our side of `card_enter`, `CardEntries` times: the card's detail sets of the current
// repair of `dm.qrDvc` are opened in the card's order and every cell a grid would show
// is read (lookups and calculated fields included), then closed again. Returns the rows
// the sets held, summed over the entries.
int64_t measureCardEnter(TDM &dm);

// The same statements on the bare engine, with every column read.
struct EngineRead;
EngineRead engineCardEnter(BareSide &bare, TDM &dm, const CardTarget &target);
