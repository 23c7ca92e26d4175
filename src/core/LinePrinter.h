#pragma once
// A print job of text lines, as the runtime's Printer object gave them: items
// are written at a print position, Tab moves to a column, pages are started by
// the caller (and also when a page is full). EndDoc sends the job to the
// default printer, or to a PDF file when there is no printer or a PDF output
// is set. Lines are printed in a fixed-pitch font so that columns line up.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class LinePrinter {
  public:
    using Page = std::vector<std::string>;

    LinePrinter() = default;

    // Writes text at the print position.
    void Write(std::string_view text);
    // Moves to a column counted from 1 at the left margin; when the print
    // position is already beyond it, to that column of the next line.
    void Tab(int column);
    // Ends the current line.
    void EndLine();
    void PrintLine(std::string_view text = "") {
        Write(text);
        EndLine();
    }
    // Ends the current page; the next item starts a new one.
    void NewPage();
    // Sends the job; when nothing was printed no page comes out. Failures
    // raise classlib::RuntimeError 482 "Printer error".
    void EndDoc();

    // The pages so far, the line in progress included.
    std::vector<Page> Pages() const;

    // Every job goes to this PDF file from now on (empty: back to the default
    // printer). Tests and runs without a printer use it.
    static void SetPdfOutput(std::filesystem::path file);
    static const std::filesystem::path& PdfOutput();
    // Where the last job went and what it held.
    static const std::filesystem::path& LastOutput();
    static const std::vector<Page>& LastJob();
    // Where a job goes when there is no printer: a new PDF file in the user's
    // documents folder (made when missing), or in the working folder when it
    // cannot be made. The main
    // window gets a line naming the file of every job printed to a file.
    static std::filesystem::path FallbackPdf();

  private:
    Page& CurrentPage();

    std::vector<Page> pages_;
    std::string line_;
    bool lineOpen_ = false;
    bool pageOpen_ = false;
};

}  // namespace qv
