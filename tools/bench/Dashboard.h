#pragma once

class BareSide;
class TDM;

// `dashboard`: the "Сводка" tab refreshed as its button does (every query in one snapshot,
// every chart and the overdue list filled), against the engine stepping the same queries.
void dashboardBench(TDM &dm, BareSide &bare);
