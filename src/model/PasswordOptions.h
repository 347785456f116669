#pragma once

// The options of the sending page's password area, with their start states.
struct PasswordOptions
{
    static constexpr int minLength = 1;
    static constexpr int maxLength = 40;

    int length = 8;             // pass_length_edtnum
    bool noSimilarChars = true; // no_similar_chars_chk: leave out l, I and O
    bool specialChars = false;  // use_special_chars_chk
    bool digits = false;        // use_digits_chk
};
