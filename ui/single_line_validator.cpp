#include "single_line_validator.h"

#include "field_text.h"

QValidator::State SingleLineValidator::validate(QString &text, int &cursor) const
{
    keepFirstLineOfInsertion(text, cursor);
    return Acceptable;
}
