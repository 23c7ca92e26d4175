/*
 * Collects text lines into pages in memory and draws them in one go when EndDoc is called. Write
 * and Tab build up the line in progress, EndLine moves it to the open page, and NewPage closes
 * that page so that the next item opens another. EndDoc picks the printer or a PDF file, paints
 * the pages and then records the job. The PDF setting and the record of the last job are shared by
 * all printers in the process.
 */
#include "core/LinePrinter.h"

#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <utility>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/QtText.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"

namespace qv {

namespace {

struct LastJobRecord {
    std::filesystem::path pdfOutput;
    std::filesystem::path lastOutput;
    std::vector<LinePrinter::Page> pages;
};

LastJobRecord& Record() {
    static LastJobRecord record;
    return record;
}

}  // namespace

std::filesystem::path LinePrinter::FallbackPdf() {
    // A folder the user knows, never a temporary one that is cleared behind
    // their back; a fresh account has no Documents folder yet: it is made.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A failure here is only logged: the next check finds the folder absent and turns to the
    // working folder.
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        Globals::WriteDebugLog("The Documents folder {0} could not be made: printing to the working folder",
                               folder.toStdString());
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QString::fromStdString(classlib::Paths::FromStored(Globals::GetWorkingDirectory()).string());
    const QString name = "qvcomm-print-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".pdf";
    return std::filesystem::path(QDir(folder).filePath(name).toStdString());
}

LinePrinter::Page& LinePrinter::CurrentPage() {
    // A page is made when something needs it, so a NewPage after the last line leaves no blank
    // sheet behind.
    if (!pageOpen_) {
        pages_.emplace_back();
        pageOpen_ = true;
    }
    return pages_.back();
}

void LinePrinter::Write(std::string_view text) {
    // The page is opened even though the text goes to line_ first: Pages relies on a last page
    // existing whenever a line is open.
    CurrentPage();
    line_ += text;
    lineOpen_ = true;
}

void LinePrinter::Tab(int column) {
    // Column 22 has 21 characters before it. A line of 10 gets 11 blanks; one of 22 is ended and
    // the next starts with 21 blanks. Ending it empties line_, which keeps the subtraction below
    // from going under zero.
    const size_t target = column > 1 ? static_cast<size_t>(column - 1) : 0;
    if (line_.size() > target) EndLine();
    Write(std::string(target - line_.size(), ' '));
}

void LinePrinter::EndLine() {
    // With nothing written, this adds a blank line to the page.
    CurrentPage().push_back(std::exchange(line_, {}));
    lineOpen_ = false;
}

void LinePrinter::NewPage() {
    if (lineOpen_) EndLine();
    // If no page is open this makes an empty one, so two calls in a row give a blank page.
    CurrentPage();
    pageOpen_ = false;
}

std::vector<LinePrinter::Page> LinePrinter::Pages() const {
    // The open line is added to a copy, so asking for the pages does not end that line.
    auto pages = pages_;
    if (lineOpen_) pages.back().push_back(line_);
    return pages;
}

void LinePrinter::EndDoc() {
    if (lineOpen_) EndLine();
    if (pages_.empty()) return;

    QPrinter printer(QPrinter::HighResolution);
    std::filesystem::path pdf = Record().pdfOutput;
    // A PDF path that was set wins even when a printer exists; the fallback is asked for only when
    // there is neither.
    if (pdf.empty() && QPrinterInfo::defaultPrinter().isNull()) pdf = FallbackPdf();
    if (!pdf.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
    }
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);

    QPainter painter;
    if (!painter.begin(&printer)) throw classlib::RuntimeError(482, "Printer error");
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    painter.setFont(font);
    // Measured for the printer, so line heights are in the same device pixels as the page height
    // below.
    const QFontMetrics metrics(font, &printer);
    const int lineHeight = metrics.lineSpacing();
    const int bottom = printer.pageLayout().paintRectPixels(printer.resolution()).height();

    bool first = true;
    for (const auto& page : pages_) {
        if (!first) printer.newPage();
        first = false;
        // drawText takes the baseline, so the first line sits one ascent below the top edge.
        int y = metrics.ascent();
        for (const auto& line : page) {
            // A page longer than the paper goes on over the next sheet.
            if (y + metrics.descent() > bottom) {
                printer.newPage();
                y = metrics.ascent();
            }
            painter.drawText(0, y, ToQString(line));
            y += lineHeight;
        }
    }
    if (!painter.end()) throw classlib::RuntimeError(482, "Printer error");

    // The record is written only once painting has ended well; a job that failed leaves the
    // previous one in place.
    Record().lastOutput = pdf.empty() ? std::filesystem::path(printer.printerName().toStdString()) : pdf;
    Record().pages = pages_;
    // A file instead of paper: the person who printed must learn where it is.
    if (!pdf.empty()) {
        if (IMainWindow* window = MainWindow::Get()) window->LogLine("Printed to the file " + pdf.string(), {});
    }
}

void LinePrinter::SetPdfOutput(std::filesystem::path file) {
    Record().pdfOutput = std::move(file);
}

const std::filesystem::path& LinePrinter::PdfOutput() {
    return Record().pdfOutput;
}

const std::filesystem::path& LinePrinter::LastOutput() {
    return Record().lastOutput;
}

const std::vector<LinePrinter::Page>& LinePrinter::LastJob() {
    return Record().pages;
}

}  // namespace qv
