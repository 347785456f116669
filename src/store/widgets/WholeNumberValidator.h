#pragma once

#include <QValidator>

// Whole numbers of the 32-bit signed range, as an INTEGER column holds them. An empty
// text is acceptable (the column is then null); a lone sign is a number being typed.
class WholeNumberValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override;
};
