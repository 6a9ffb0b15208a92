// Every named variable of the program, declared once: its name, the type
// of value it holds and, for a global, its first value. A procedure names a
// variable by its declaration here (var::HELPNR), so a misspelt name does
// not compile; names built from pieces ("ende" + DATNR, "ueb" + SPARAM3,
// "suchid" + a digit) go through the families below.
#pragma once

#include "runtime/vars/vars.h"

namespace kw::var {

// ---- globals, created by INIT with these first values ----

inline constexpr Var FARBE1{"FARBE1", "13"};
inline constexpr Var FARBE2{"FARBE2", "+/3"};
inline constexpr Var FARBE3{"FARBE3", "+/5"};
inline constexpr Var FARBE4{"FARBE4", "10"};
inline constexpr Var FARBE5{"FARBE5", "9"};
inline constexpr Var FARBE6{"FARBE6", "11"};
inline constexpr Var WINDOW01{"WINDOW01", " AKTIVER ZWEIG   : "};
inline constexpr Var WINDOW02{"WINDOW02", " VORIGER ZWEIG   : "};
inline constexpr Var WINDOW1{"WINDOW1", " KEINER            "};
inline constexpr Var WINDOW2{"WINDOW2", " KEINER            "};
inline constexpr Var MODALT{"MODALT", " KEINER            "};
inline constexpr Var LINKS{"LINKS", 19};
inline constexpr Var RECHTS{"RECHTS", 4};
inline constexpr Var RAUF{"RAUF", 5};
inline constexpr Var RUNTER{"RUNTER", 24};
inline constexpr Var SEITETOP{"SEITETOP", 18};
inline constexpr Var SEITEDOWN{"SEITEDOWN", 3};
inline constexpr Var ANFANG{"ANFANG", 1};
inline constexpr Var END{"END", 6};
inline constexpr Var RET{"RET", 13};
inline constexpr Var F2{"F2", "\xFE"};
inline constexpr Var F3{"F3", "\xFD"};
inline constexpr Var F4{"F4", "\xFC"};
inline constexpr Var F5{"F5", "\xFB"};
inline constexpr Var F6{"F6", "\xFA"};
inline constexpr Var F7{"F7", "\xF9"};
inline constexpr Var F8{"F8", "\xF8"};
inline constexpr Var F9{"F9", "\xF7"};
inline constexpr Var F10{"F10", "\xF6"};
inline constexpr Var PARAM1{"PARAM1", " "};
inline constexpr Var PARAM21{"PARAM21", " "};
inline constexpr Var PARAM31{"PARAM31", " "};
inline constexpr Var SPARAM1{"SPARAM1", ""};
inline constexpr Var SPARAM2{"SPARAM2", ""};
inline constexpr Var SPARAM3{"SPARAM3", ""};
inline constexpr Var SPARAM4{"SPARAM4", ""};
inline constexpr Var SPARAM5{"SPARAM5", ""};
inline constexpr VarFamily SUCHIDn{"SUCHID", Var("SUCHIDn", 0)};
inline constexpr Var X{"X", 0};
inline constexpr VarFamily Xn{"X", Var("Xn", 0)};
inline constexpr Var Y{"Y", 0};
inline constexpr VarFamily Yn{"Y", Var("Yn", 0)};
inline constexpr VarFamily UEBn{"UEB", Var("UEBn", "")};
inline constexpr VarFamily FEn{"FE", Var("FEn", "")};
inline constexpr VarFamily FELn{"FEL", Var("FELn", "")};
inline constexpr VarFamily UEBUEBn{"UEBUEB", Var("UEBUEBn", "")};
inline constexpr Var MOD{"MOD", ""};
inline constexpr Var WINDOW{"WINDOW", ""};
inline constexpr Var MODULE{"MODULE", ""};
inline constexpr Var FILE{"FILE", ""};
inline constexpr Var PZWEIG{"PZWEIG", ""};
inline constexpr Var DURCHL{"DURCHL", 0};
inline constexpr Var KEYANZ{"KEYANZ", 0};
inline constexpr Var INDANZ{"INDANZ", 0};
inline constexpr Var SELBER{"SELBER", ""};
inline constexpr Var DATNR{"DATNR", ""};
inline constexpr Var HELP{"HELP", 0};
inline constexpr Var HELPNR{"HELPNR", 0};
inline constexpr Var WAHL{"WAHL", ""};
inline constexpr Var PARAM{"PARAM", ""};
inline constexpr Var MASKSTR{"MASKSTR", " "};
inline constexpr Var MASK{"MASK", 0};
inline constexpr Var MASKZAHL{"MASKZAHL", 0};
inline constexpr Var HIERNEU{"HIERNEU", ""};
inline constexpr Var MEN1{"MEN1", 0};
inline constexpr Var MEN2{"MEN2", 0};
inline constexpr Var ENDE0{"ENDE0", 0};
inline constexpr Var ENDE1{"ENDE1", 0};
inline constexpr Var ENDETXT{"ENDETXT", 0};
inline constexpr Var LOESCH1{"LOESCH1", 0};
inline constexpr Var CONSW{"CONSW", "0"};
inline constexpr Var MASKTYP{"MASKTYP", "N"};
inline constexpr Var BLATTSPERR{"BLATTSPERR", "0"};
inline constexpr Var UPDSPERR{"UPDSPERR", "0"};
inline constexpr Var DELSPERR{"DELSPERR", "0"};
inline constexpr Var VORMASK{"VORMASK", ""};
inline constexpr Var NACHMASK{"NACHMASK", ""};
inline constexpr Var FERTMASK{"FERTMASK", ""};
inline constexpr Var EIGNEU{"EIGNEU", "0"};
inline constexpr Var KONSTH{"KONSTH", "1"};
inline constexpr Var ZEILE1{"ZEILE1", 0};
inline constexpr Var ZEILE2{"ZEILE2", 0};
inline constexpr Var SPALTE1{"SPALTE1", 0};
inline constexpr Var SPALTE2{"SPALTE2", 0};
inline constexpr Var HALFT{"HALFT", "1"};
inline constexpr Var ANZAHL1{"ANZAHL1", 0};
inline constexpr Var ANZAHL2{"ANZAHL2", 0};
inline constexpr Var MWAHL{"MWAHL", 0};
inline constexpr Var LAST{"LAST", ""};
inline constexpr Var M01END{"M01END", 0};
inline constexpr Var UEBPAR1{"UEBPAR1", "0"};
inline constexpr Var HEADER{"HEADER", ""};
inline constexpr Var PROGEND{"PROGEND", false};
inline constexpr Var SPECIAL{"SPECIAL", false};

// ---- families reached by built names; their members are declared above
// or created with them (kGlobals) ----

inline constexpr VarFamily ENDEn{"ENDE", Var("ENDEn", 0), 0, 1};        // "ende" + DATNR
inline constexpr VarFamily LOESCHn{"LOESCH", Var("LOESCHn", 0), 1, 1};  // "loesch" + DATNR
inline constexpr VarFamily PARAMn{"PARAM", Var("PARAMn", " "), 1, 1};   // "param" + PARAM
inline constexpr VarFamily ZEILEn{"ZEILE", Var("ZEILEn", 0), 1, 2};     // "zeile" + HALFT
inline constexpr VarFamily SPALTEn{"SPALTE", Var("SPALTEn", 0), 1, 2};  // "spalte" + HALFT
inline constexpr VarFamily ANZAHLn{"ANZAHL", Var("ANZAHLn", 0), 1, 2};  // "anzahl" + HALFT
// FILE + "END": the counter of the last number issued (M01END)
inline constexpr VarFamily FILE_END{"END", Var("FILE_END", 0), 0, 0, VarFamily::Place::Prefix};
// A1 .. A9, INDSET's index file names
inline constexpr VarFamily An{"A", Var("An", Value::Type::Text), 1, 9};

// ---- privates: assigned inside a procedure and seen by what it calls ----

// the selection and the printouts
inline constexpr Var AUS_ANZ{"AUS_ANZ",
                             Value::Type::Number};  // addresses copied by the last search
inline constexpr Var AUS_END{
    "AUS_END", Value::Type::Number};  // records in the selection table, for the message window
inline constexpr Var AUSWERT{"AUSWERT", Value::Type::Logical};  // the selection form runs again
inline constexpr Var SCHLEIF{"SCHLEIF", Value::Type::Logical};  // the criteria are asked again
inline constexpr Var KOPF{"KOPF", Value::Type::Number};         // top margin of a printout, lines
inline constexpr Var RAND_Z{"RAND_Z", Value::Type::Number};     // left margin, columns
inline constexpr Var RAND{"RAND", Value::Type::Text};           // the left margin as blanks
inline constexpr Var UEB_ABST{"UEB_ABST",
                              Value::Type::Number};  // lines between letter head and salutation
inline constexpr Var ETI_ABST{"ETI_ABST", Value::Type::Number};  // lines between two labels
inline constexpr Var E_BLATT{"E_BLATT", Value::Type::Logical};   // one sheet (page) at a time
inline constexpr Var ZAEHLER{"ZAEHLER", Value::Type::Number};    // lines of the list page printed
inline constexpr Var OUT_STR1{"OUT_STR1", Value::Type::Text};    // first line of a list entry
inline constexpr Var OUT_STR2{"OUT_STR2", Value::Type::Text};    // second line of a list entry
inline constexpr Var OUT_STR3{"OUT_STR3", Value::Type::Text};    // third line of a list entry
// the selection form's criteria
inline constexpr Var V_LKZ{"V_LKZ", Value::Type::Text};        // country code
inline constexpr Var V_PLZ{"V_PLZ", Value::Type::Text};        // post code prefix
inline constexpr Var V_GESCHL{"V_GESCHL", Value::Type::Text};  // sex
inline constexpr Var V_GBDFL{"V_GBDFL", Value::Type::Text};    // birth date: comparison
inline constexpr Var V_GEBDAT{"V_GEBDAT", Value::Type::Date};  // birth date
inline constexpr Var V_ADRART{"V_ADRART", Value::Type::Text};  // address kind
inline constexpr Var V_ALP1FL{"V_ALP1FL", Value::Type::Text};  // text key 1: comparison
inline constexpr Var V_ALPH1{"V_ALPH1", Value::Type::Text};    // text key 1
inline constexpr Var V_ALP2FL{"V_ALP2FL", Value::Type::Text};  // text key 2: comparison
inline constexpr Var V_ALPH2{"V_ALPH2", Value::Type::Text};    // text key 2
inline constexpr Var V_NUM1FL{"V_NUM1FL", Value::Type::Text};  // numeric key 1: comparison
inline constexpr Var V_NUM1{"V_NUM1", Value::Type::Number};    // numeric key 1
inline constexpr Var V_NUM2FL{"V_NUM2FL", Value::Type::Text};  // numeric key 2: comparison
inline constexpr Var V_NUM2{"V_NUM2", Value::Type::Number};    // numeric key 2
inline constexpr Var V_DAT1FL{"V_DAT1FL", Value::Type::Text};  // date key 1: comparison
inline constexpr Var V_DAT1{"V_DAT1", Value::Type::Date};      // date key 1
inline constexpr Var V_DAT2FL{"V_DAT2FL", Value::Type::Text};  // date key 2: comparison
inline constexpr Var V_DAT2{"V_DAT2", Value::Type::Date};      // date key 2
// boxes, windows and the help screen
inline constexpr Var MASKBEZ{"MASKBEZ", Value::Type::Text};  // title of the box being drawn
inline constexpr Var EX{"EX", Value::Type::Number};          // bottom row of a growing box
inline constexpr Var EY{"EY", Value::Type::Number};          // right column of a growing box
inline constexpr Var KX{"KX", Value::Type::Number};          // top row of the message window
inline constexpr Var KY{"KY", Value::Type::Number};          // left column of the message window
inline constexpr Var HX{"HX", Value::Type::Number};          // top row of the help window
inline constexpr Var HY{"HY", Value::Type::Number};          // left column of the help window
inline constexpr Var MODSAVE{"MODSAVE", Value::Type::Text};  // MODULE kept while help runs
inline constexpr Var POSIT{"POSIT", Value::Type::Number};    // position of the selector mark
inline constexpr Var SCR{"SCR", Value::Type::Text};          // video page of a saved screen
inline constexpr Var WX1{"WX1", Value::Type::Text};          // window scrolled: top row
inline constexpr Var WY1{"WY1", Value::Type::Text};          // window scrolled: left column
inline constexpr Var WX2{"WX2", Value::Type::Text};          // window scrolled: bottom row
inline constexpr Var WY2{"WY2", Value::Type::Text};          // window scrolled: right column
// the maintenance shell
inline constexpr Var IND{"IND", Value::Type::Text};    // the single index file INDSET opens
inline constexpr Var PAR{"PAR", Value::Type::Text};    // name of the remembered key
inline constexpr Var SUCH{"SUCH", Value::Type::Text};  // the search text typed
inline constexpr Var WEITER{"WEITER",
                            Value::Type::Text};  // "1" while the submenu or the overview goes on
inline constexpr Var ZEILE{"ZEILE", Value::Type::Number};    // row of the overview line
inline constexpr Var SPALTE{"SPALTE", Value::Type::Number};  // column of the overview line
inline constexpr Var SPALT{"SPALT",
                           Value::Type::Number};         // column the next overview field starts at
inline constexpr Var SATZ{"SATZ", Value::Type::Number};  // record of the overview line
inline constexpr Var ENDE{"ENDE", Value::Type::Text};    // name of the live count, "ende" + DATNR
inline constexpr Var SCHLEIFE{"SCHLEIFE", Value::Type::Text};  // "1" while the overview list runs
// start-up
inline constexpr Var PARAMOK{"PARAMOK",
                             Value::Type::Logical};  // the counters are worth saving at the end

// The globals in the order INIT creates them: a variable, or every member
// of a family.
struct Global {
  const Var* var = nullptr;
  const VarFamily* family = nullptr;
};
inline constexpr Global kGlobals[] = {{&FARBE1},
                                      {&FARBE2},
                                      {&FARBE3},
                                      {&FARBE4},
                                      {&FARBE5},
                                      {&FARBE6},
                                      {&WINDOW01},
                                      {&WINDOW02},
                                      {&WINDOW1},
                                      {&WINDOW2},
                                      {&MODALT},
                                      {&LINKS},
                                      {&RECHTS},
                                      {&RAUF},
                                      {&RUNTER},
                                      {&SEITETOP},
                                      {&SEITEDOWN},
                                      {&ANFANG},
                                      {&END},
                                      {&RET},
                                      {&F2},
                                      {&F3},
                                      {&F4},
                                      {&F5},
                                      {&F6},
                                      {&F7},
                                      {&F8},
                                      {&F9},
                                      {&F10},
                                      {&PARAM1},
                                      {&PARAM21},
                                      {&PARAM31},
                                      {&SPARAM1},
                                      {&SPARAM2},
                                      {&SPARAM3},
                                      {&SPARAM4},
                                      {&SPARAM5},
                                      {nullptr, &SUCHIDn},
                                      {&X},
                                      {nullptr, &Xn},
                                      {&Y},
                                      {nullptr, &Yn},
                                      {nullptr, &UEBn},
                                      {nullptr, &FEn},
                                      {nullptr, &FELn},
                                      {nullptr, &UEBUEBn},
                                      {&MOD},
                                      {&WINDOW},
                                      {&MODULE},
                                      {&FILE},
                                      {&PZWEIG},
                                      {&DURCHL},
                                      {&KEYANZ},
                                      {&INDANZ},
                                      {&SELBER},
                                      {&DATNR},
                                      {&HELP},
                                      {&HELPNR},
                                      {&WAHL},
                                      {&PARAM},
                                      {&MASKSTR},
                                      {&MASK},
                                      {&MASKZAHL},
                                      {&HIERNEU},
                                      {&MEN1},
                                      {&MEN2},
                                      {&ENDE0},
                                      {&ENDE1},
                                      {&ENDETXT},
                                      {&LOESCH1},
                                      {&CONSW},
                                      {&MASKTYP},
                                      {&BLATTSPERR},
                                      {&UPDSPERR},
                                      {&DELSPERR},
                                      {&VORMASK},
                                      {&NACHMASK},
                                      {&FERTMASK},
                                      {&EIGNEU},
                                      {&KONSTH},
                                      {&ZEILE1},
                                      {&ZEILE2},
                                      {&SPALTE1},
                                      {&SPALTE2},
                                      {&HALFT},
                                      {&ANZAHL1},
                                      {&ANZAHL2},
                                      {&MWAHL},
                                      {&LAST},
                                      {&M01END},
                                      {&UEBPAR1},
                                      {&HEADER},
                                      {&PROGEND},
                                      {&SPECIAL}};

}  // namespace kw::var
