#include "print_run.h"

#include "entry_block.h"
#include "printer.h"

PrintRun::PrintRun(Printer &printer)
    : m_printer(printer)
{
    m_printer.beginDocument();
    m_open = true;
}

PrintRun::~PrintRun()
{
    if (m_open)
        m_printer.abortDocument();
}

void PrintRun::printEntry(const Entry &entry, int position)
{
    if (position > 0 && position % BlocksPerPage == 0) {
        m_open = false;
        m_printer.endDocument();
        m_printer.beginDocument();
        m_open = true;
    }
    for (const PrintedLine &line : entryBlock(entry, (position % BlocksPerPage) * BlockPitch))
        m_printer.drawText(line.x, line.y, line.text);
}

void PrintRun::finish()
{
    m_open = false;
    m_printer.endDocument();
}
