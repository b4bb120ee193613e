#pragma once

class TDM;

// Hangs the rules of repairs (qrDvc) and their status history (qrDvcStsHst) on the data module's record sets.
void attachDvcRules(TDM &dm);
