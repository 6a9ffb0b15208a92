// Start-up, global state and the main menu.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void MAIN(Runtime& rt);
void INIT(Runtime& rt);
void SOFTREC(Runtime& rt);
void DATINIT(Runtime& rt);
void PARAMET(Runtime& rt);
void ZEITLOOP(Runtime& rt);
void MAINMEN(Runtime& rt);

// Makes every procedure of this folder callable by name.
void register_startup(Procs& procs);

}  // namespace kw
