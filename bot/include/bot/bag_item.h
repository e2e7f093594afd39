#pragma once

// One item of the bag scan: the slot value its slots share and the rectangle of slots
// it covers (rows and columns 0..7, inclusive).
struct BagItem {
    int value = 0;
    int first_row = 0;
    int first_column = 0;
    int last_row = 0;
    int last_column = 0;

    int slot_count() const { return (last_row - first_row + 1) * (last_column - first_column + 1); }
    bool operator==(const BagItem& o) const
    {
        return value == o.value && first_row == o.first_row && first_column == o.first_column &&
               last_row == o.last_row && last_column == o.last_column;
    }
};
