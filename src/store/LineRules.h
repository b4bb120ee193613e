#pragma once

#include "platform/dataset/Money.h"

#include <QVariant>

class TDM;

// Hangs the rules of a repair's priced lines on the data module's record sets: its
// works (qrDvcWrk), its materials document (qrDvc_TMCDoc) and that document's lines
// (qrDvc_TmcMv).
void attachLineRules(TDM &dm);

// The amount of a line: each factor taken to four decimals (NULL is 0), the exact
// product rounded to four decimals, a half going to the even neighbour.
fb::Money lineAmount(const QVariant &price, const QVariant &quantity);
