// Start-up, global state, screen frame, main menu and menu selector.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void MAIN(Runtime& rt);
void INIT(Runtime& rt);
void SOFTREC(Runtime& rt);
void DATINIT(Runtime& rt);
void PARAMET(Runtime& rt);
void ZEITLOOP(Runtime& rt);
void COPYRI(Runtime& rt);
void MASK0(Runtime& rt);
void MASK1(Runtime& rt);
void HFENSTER(Runtime& rt);
void MAINMEN(Runtime& rt);
void DELBER(Runtime& rt);
void AUSWAHL(Runtime& rt);

// Makes every procedure of this folder callable by name.
void register_startup(Procs& procs);

}  // namespace kw
