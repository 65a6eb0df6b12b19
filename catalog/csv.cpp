#include "csv.h"

#include <QTextCodec>

namespace catalog {

namespace {

// The line (from 1) of byte `offset`: lines end with CR LF, LF or a lone CR.
int lineAt(const QByteArray &bytes, int offset) {
    int line = 1;
    for (int i = 0; i < offset && i < bytes.size(); ++i)
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
    return line;
}

// The line (from 1) of the first byte that is not part of a UTF-8 sequence;
// 0 when every byte is. Line ends are ASCII, so a line is decoded alone.
int firstInvalidUtf8Line(const QByteArray &bytes) {
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState whole;
    codec->toUnicode(bytes.constData(), bytes.size(), &whole);
    if (whole.invalidChars == 0 && whole.remainingChars == 0)
        return 0;
    int start = 0;
    for (int i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        QTextCodec::ConverterState state;
        codec->toUnicode(bytes.constData() + start, i - start, &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return lineAt(bytes, start);
        start = i + 1;
    }
    return 0;
}

// A cell that a spreadsheet program would take for a formula is written with
// a leading apostrophe; so is a cell that begins with an apostrophe before
// such a character, so that reading drops exactly the apostrophes writing
// added.
bool needsFormulaGuard(const QByteArray &cell) {
    static const QByteArray formulaStart("=+-@\t\r");
    if (cell.isEmpty())
        return false;
    if (formulaStart.contains(cell[0]))
        return true;
    return cell[0] == '\'' && cell.size() > 1 &&
           (formulaStart.contains(cell[1]) || cell[1] == '\'');
}

} // namespace

CsvDocument readCsv(const QByteArray &input) {
    CsvDocument doc;
    QByteArray bytes = input;
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, 3);
    if (const int bad = firstInvalidUtf8Line(bytes)) {
        doc.ok = false;
        doc.errorLine = bad;
        doc.error = QStringLiteral("the text is not UTF-8 (save the sheet as \"CSV UTF-8\")");
        return doc;
    }
    if (const int nul = bytes.indexOf('\0'); nul >= 0) {
        doc.ok = false;
        doc.errorLine = lineAt(bytes, nul);
        doc.error = QStringLiteral("the text holds a NUL byte (it is not a text sheet)");
        return doc;
    }
    const QString text = QString::fromUtf8(bytes);
    const int n = text.size();

    int line = 1;
    CsvRecord record;
    record.line = 1;
    QString field;
    bool fieldQuoted = false;
    // A guarded cell is read back without the apostrophe its writer added.
    const auto endField = [&]() {
        if (needsFormulaGuard(field.toUtf8()) && field.startsWith(QLatin1Char('\'')))
            field.remove(0, 1);
        record.fields << field;
    };
    const auto endRecord = [&]() {
        endField();
        // A blank line is no record.
        if (!(record.fields.size() == 1 && record.fields[0].isEmpty() && !fieldQuoted))
            doc.records.push_back(record);
        record = CsvRecord();
        field.clear();
        fieldQuoted = false;
    };

    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            // A quoted field: up to the quote that is not doubled.
            fieldQuoted = true;
            const int openedOn = line;
            ++i;
            for (;;) {
                if (i >= n) {
                    doc.ok = false;
                    doc.errorLine = openedOn;
                    doc.error = QStringLiteral("a quoted field is never closed");
                    return doc;
                }
                const QChar q = text[i];
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (q == QLatin1Char('\n') ||
                    (q == QLatin1Char('\r') && (i + 1 >= n || text[i + 1] != QLatin1Char('\n'))))
                    ++line;
                // A line break inside a field is kept as LF whichever end it had.
                if (q == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                    ++i;
                    continue;
                }
                field += q;
                ++i;
            }
            if (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                text[i] != QLatin1Char('\n')) {
                doc.ok = false;
                doc.errorLine = line;
                doc.error = QStringLiteral("text after the closing quote of a field");
                return doc;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            endField();
            field.clear();
            fieldQuoted = false;
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            i += c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n') ? 2 : 1;
            endRecord();
            ++line;
            record.line = line;
        } else {
            field += c;
            ++i;
        }
    }
    if (!field.isEmpty() || fieldQuoted || !record.fields.isEmpty())
        endRecord();
    return doc;
}

QByteArray csvField(const QByteArray &cell) {
    const QByteArray field = needsFormulaGuard(cell) ? '\'' + cell : cell;
    const bool needsQuotes = field.contains(',') || field.contains('"') || field.contains('\n') ||
                             field.contains('\r') || field.startsWith(' ') || field.endsWith(' ');
    if (!needsQuotes)
        return field;
    QByteArray quoted = field;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace catalog
