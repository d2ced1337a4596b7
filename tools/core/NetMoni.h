// The module's cell monitor (#MONI): the serving-cell text, the 2G and 3G
// cell tables, the technology code that chooses how cells are read, and
// the cells table's columns.
//
// Every parser takes the reply as the exchange returns it (the text after
// the echo, up to the final result line; a cut or garbled one as well) and
// reads it line by line: a line ends at CR or LF, so a row is never glued to
// the next whatever blanks it ends with. A row that lacks a field or a label
// ends the table (it is not shown). Nothing reads past the reply and no loop
// runs without moving on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Longest texts the page keeps.
inline constexpr std::size_t kMoniTextMax = 1999;    // the stored #MONI text
inline constexpr std::size_t kServingLineMax = 255;  // "Serving Cell: ..."
inline constexpr std::size_t kAccessLineMax =
    79; // "Access Technology Selected: ..." (holds every technology's words)
inline constexpr std::size_t kCellFieldMax = 15;     // one table value
inline constexpr std::size_t kCellNameFieldMax = 31; // PLMN and NetName

// The serving-cell text of the reply to "AT#MONI" with the serving-cell
// report selected: a blank and the data of its first "#MONI: " line (a
// quoted data text loses its quotes); "- - -" when the line holds no data.
// Nothing when no "#MONI: " line came.
std::optional<std::string> MoniServingText(std::string_view reply);

// "Serving Cell: " and the stored text with every "dbm" written "dBm".
std::string ServingLine(std::string_view moniText);
// "Access Technology Selected: <words>    ( <generation> )".
std::string AccessTechnologyLine(std::string_view accessTech, std::string_view generation);

// 1 for "2G", 2 for "3G", 3 for "4G" (the first two characters of the
// generation text), 4 for anything else.
int TechnologyCode(std::string_view generation);

// One 2G row. TA, RxQual and PLMN are read for the first row (the serving
// cell) only.
struct CellRow {
    std::string cell, bsic, lac, cellId, arfcn, power, c1, c2, ta, rxQual, plmn;
};
// One 3G row. NetName, LAC, Id, PWR and DRX are read for the first row only.
struct UmtsCellRow {
    std::string netName, psc, rscp, lac, id, ecIo, uarfcn, pwr, drx, scr;
};

struct MoniTable {
    bool found = false;   // a "#MONI: " line came
    bool formatOk = true; // false: the table's header (2G) or labels (3G) are missing
    std::string text;     // the table's lines, as stored (at most kMoniTextMax)
    std::vector<CellRow> gsm;
    std::vector<UmtsCellRow> umts;
};
// The cell table of the reply to "AT#MONI" with the table report selected,
// read as 2G (code 1) or 3G (code 2); any other code reads nothing.
//  2G: the first "#MONI: " line must begin with "Cell  BSIC  LAC" (the
//      module's header, two blanks between the words); each further
//      "#MONI: " line is a row of blank-separated fields: Cell, BSIC, LAC,
//      CellId, ARFCN, Power (every "dbm" written "dBm"), C1, C2, and in the
//      first row TA, RxQual and the PLMN (the rest of the line, blanks
//      included).
//  3G: the table must hold "#MONI:", "PSC:", "RSCP:" and "LAC:"; each
//      "#MONI: " line is a row of labelled values: the first row a network
//      name and PSC, RSCP, LAC, Id, EcIo, UARFCN, PWR, DRX, SCR; later rows
//      PSC, RSCP, EcIo, UARFCN, SCR.
// The rows end at the first line that is not a "#MONI: " line.
MoniTable ParseMoniTable(std::string_view reply, int techCode);

struct CellColumn {
    std::string_view title;
    int width; // pixels at the page's font
};
// The cells table's columns for technology code `code`: 2G eleven, 3G ten
// (eleven with "URA" for modules that report it), otherwise eight columns
// titled "- - -".
std::vector<CellColumn> CellColumns(int code, bool uraColumn);

// The texts of a table row in column order (the 3G "URA" column stays empty).
std::vector<std::string> RowTexts(const CellRow& row);
std::vector<std::string> RowTexts(const UmtsCellRow& row);

} // namespace net
