// Comma-separated text as spreadsheet programs read and write it: fields
// separated by ",", records by CR LF or LF, a field in double quotes may hold
// commas, line breaks and doubled quotes. Reading accepts a UTF-8 byte order
// mark, either line end, blank lines (skipped) and a last record without its
// line end; writing quotes only the fields that need it.
//
// Cells are safe to open in a spreadsheet program: a cell that begins with
// = + - @, a tab or a CR is written with a leading apostrophe (as is one that
// begins with an apostrophe before one of those or another apostrophe), and
// reading drops that apostrophe again, so a text read back is the text
// written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace catalog {

struct CsvRecord {
    int line = 0; // the line (from 1) on which the record starts
    QStringList fields;
};

struct CsvDocument {
    bool ok = true;
    int errorLine = 0; // when !ok: the line of the fault
    QString error;     // when !ok: what is wrong there
    QVector<CsvRecord> records;
};

// Reads UTF-8 bytes. A byte sequence that is not UTF-8, a NUL byte, a quote
// that is never closed or text after a closing quote makes the document !ok.
// Lines are counted at CR LF, LF and a lone CR, inside quotes too.
CsvDocument readCsv(const QByteArray &bytes);

// One field as written: guarded against formulas (see above), then in double quotes (quotes
// doubled) when it holds a comma, a quote, a line break or leading or trailing spaces; else as it
// is.
QByteArray csvField(const QByteArray &utf8);

// The UTF-8 byte order mark with which spreadsheet programs recognise UTF-8.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

} // namespace catalog
