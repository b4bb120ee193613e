#pragma once

#include "platform/dataset/Money.h"

// The material picker as the card's lines see it. The card receives it in its
// constructor; the application object shows its picker window (TfrmTMCSel).
class TMCPicker {
public:
    virtual ~TMCPicker() = default;

    // As TfrmTMCSel::ShowTMCSel: material, quantity and price in and out; 1 is OK.
    virtual int ShowTMCSel(int &SelTMC, double &SelQnt, fb::Money &SelPrc) = 0;
};
