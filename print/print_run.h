#pragma once

#include "entry_file.h"

class Printer;

// One run of Print List on a printer. The first four entries go on the first page at offsets 0,
// 1500, 3000 and 4500 dots; every page break ends the document and begins a new one, and each
// following page takes four entries at the same offsets.
class PrintRun
{
public:
    // Begins the first document.
    explicit PrintRun(Printer &printer);
    // A run that did not finish throws its open document away, so the next run starts clean.
    ~PrintRun();
    PrintRun(const PrintRun &) = delete;
    PrintRun &operator=(const PrintRun &) = delete;

    // Draws the block of the entry at zero-based `position` in the run.
    void printEntry(const Entry &entry, int position);

    // Ends the open document.
    void finish();

private:
    Printer &m_printer;
    bool m_open = false;
};
