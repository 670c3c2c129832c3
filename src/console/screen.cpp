#include "console/screen.h"

#include <cstddef>
#include <cstring>

#include "base/text.h"

namespace pendrix {

std::array<screen_cell, grid_cols * grid_rows> screen_grid;
int16_t screen_cols;
int16_t screen_rows;
bool mono_screen;
bool screen_ready;

namespace {

// A text run always steps through rows of this many cells, whatever the
// screen's width; single cells and the bar use screen_cols instead.
constexpr long run_row_length = 80;
constexpr long grid_size = static_cast<long>(grid_cols) * grid_rows;
constexpr uint8_t blank_attr = 7;


// One row of a bar and its terminating NUL.
std::array<char, grid_cols + 1> bar_line;

// Callers pass coordinates without any check, so every store is bounded
// here: a cell outside the grid is not shown and must not be written.
void store_cell(long index, uint8_t ch, uint8_t attr) {
  if (index < 0 || index >= grid_size) return;
  screen_grid[static_cast<std::size_t>(index)] = screen_cell{ch, attr};
}

// A scan writes runs of cells for every line of every flow file. Copied in
// blocks of a fixed size through a block of its own, a run is stored with
// vector stores; the last block of a run overlaps the one before it rather
// than leave a few cells to go one by one.
template <int n>
void copy_block(screen_cell* out, const char* text, uint8_t attr) {
  uint8_t block[n];
  std::memcpy(block, text, sizeof block);
  for (int k = 0; k < n; ++k) out[k] = screen_cell{block[k], attr};
}

template <int n>
void copy_blocks(screen_cell* out, const char* text, long count, uint8_t attr) {
  for (long i = 0; i + n < count; i += n) copy_block<n>(out + i, text + i, attr);
  copy_block<n>(out + count - n, text + count - n, attr);
}

void copy_cells(long index, const char* text, long count, uint8_t attr) {
  screen_cell* out = screen_grid.data() + index;
  if (count >= 16) {
    copy_blocks<16>(out, text, count, attr);
  } else if (count >= 8) {
    copy_blocks<8>(out, text, count, attr);
  } else if (count >= 4) {
    copy_blocks<4>(out, text, count, attr);
  } else {
    for (long i = 0; i < count; ++i) out[i] = screen_cell{static_cast<uint8_t>(text[i]), attr};
  }
}

// Stores `count` cells of text from `index` on; the part of the run that
// lies outside the grid is not written.
void write_cells(long index, const char* text, long count, uint8_t attr) {
  long from = index < 0 ? -index : 0;
  long to = grid_size - index < count ? grid_size - index : count;
  if (from < to) copy_cells(index + from, text + from, to - from, attr);
}

void write_run(long index, const char* text, uint8_t attr) { write_cells(index, text, str_len(text), attr); }

static_assert(sizeof(screen_cell) == 2, "a cell is a character and an attribute");

// Four cells to a 64-bit store, the last store overlapping the one before
// it; a vector made from a cell on the stack would stall every store.
void fill_cells(screen_cell* out, long n, screen_cell cell) {
  if (n < 4) {
    for (long i = 0; i < n; ++i) out[i] = cell;
    return;
  }
  uint16_t one;
  std::memcpy(&one, &cell, sizeof one);
  const uint64_t four = one * 0x0001000100010001ULL;
  for (long i = 0; i + 4 < n; i += 4) std::memcpy(out + i, &four, sizeof four);
  std::memcpy(out + n - 4, &four, sizeof four);
}

// Stores `count` copies of one cell from `index` on, within the grid.
void write_same(long index, long count, uint8_t ch, uint8_t attr) {
  long from = index < 0 ? -index : 0;
  long to = grid_size - index < count ? grid_size - index : count;
  if (from >= to) return;
  fill_cells(screen_grid.data() + index + from, to - from, screen_cell{ch, attr});
}

// The part of 0 .. count - 1 that the grid holds, for a dimension of
// `limit` cells.
int clip(long value, int limit) {
  if (value < 0) return 0;
  return value > limit ? limit : static_cast<int>(value);
}

int visible_cols() { return clip(screen_cols, grid_cols); }
int visible_rows() { return clip(screen_rows, grid_rows); }

void ready_screen() {
  if (screen_ready) return;
  mono_screen = platform::terminal_mono();
  screen_ready = true;
}

}  // namespace

void detect_screen() {
  screen_cols = grid_cols;
  screen_rows = grid_rows;
}

void clear_screen() { clear_window(0, 0, screen_cols, screen_rows); }

void clear_window(int column, int row, int width, int height) {
  // A window reaching past the screen's edges is cut at them, as the
  // blanking of a rectangle on the PC screen was.
  int left = clip(column, visible_cols());
  int right = clip(static_cast<long>(column) + width, visible_cols());
  int top = clip(row, visible_rows());
  int bottom = clip(static_cast<long>(row) + height, visible_rows());
  // Clipped once, the rows are filled straight: the walk blanks a window for
  // every zone number it tries.
  int row_cells = right - left;
  if (row_cells <= 0) return;
  for (int r = top; r < bottom; ++r) {
    screen_cell* out = screen_grid.data() + static_cast<long>(r) * grid_cols + left;
    fill_cells(out, row_cells, screen_cell{' ', blank_attr});
  }
}

void put_text(int column, int row, const char* text, int colour, int mode) {
  ready_screen();
  long start = static_cast<long>(row) * run_row_length + column;
  switch (mode & 0x0F) {
    case 0:
      write_run(start, text, static_cast<uint8_t>(colour));
      break;
    case 2: {
      int width = visible_cols();
      long length = str_len(text);
      long from = width / 2 - length / 2;
      str_fill(bar_line.data(), ' ', width);
      // A text longer than the row is the caller's fault; it is cut to the
      // row rather than written past the bar.
      for (long i = 0; i < length; ++i) {
        long at = from + i;
        if (at >= 0 && at < width) bar_line[static_cast<std::size_t>(at)] = text[i];
      }
      uint8_t attr = mono_screen ? 0x70 : static_cast<uint8_t>(colour * 16 + 15);
      write_run(static_cast<long>(row) * run_row_length, bar_line.data(), attr);
      break;
    }
    default:
      // The other placements are never asked for; such a call draws nothing.
      break;
  }
}

void put_field(int column, int row, const char* text, int width, int colour) {
  ready_screen();
  long start = static_cast<long>(row) * run_row_length + column;
  long length = str_len(text);
  write_cells(start, text, length, static_cast<uint8_t>(colour));
  if (length < width) write_same(start + length, width - length, ' ', static_cast<uint8_t>(colour));
}

void put_cell(int column, int row, uint8_t ch, uint8_t attr) {
  store_cell(static_cast<long>(row) * screen_cols + column, ch, attr);
}

void draw_line(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  if (x1 == x2) {
    for (int y = y1; y < y2; ++y) put_cell(x1, y, ch, attr);
  }
  if (y1 == y2) {
    for (int x = x1; x < x2; ++x) put_cell(x, y1, ch, attr);
  }
}

namespace {

// What format_number and put_text in white do, in one pass: the number
// right-aligned in `width` cells, blank-padded, its low digits kept, and
// the same text left in scratch. A scan shows two numbers for every file it
// counts, so each digit is stored straight into its cell as it is made.
void put_decimal(int column, int row, uint32_t value, int width) {
  if (width < 1) width = 1;
  long start = static_cast<long>(row) * run_row_length + column;
  if (width >= scratch_size || start < 0 || start + width > grid_size) {
    format_number(value, width, 10);
    put_text(column, row, scratch.data(), 15, 0);
    return;
  }
  ready_screen();
  screen_cell* out = screen_grid.data() + start;
  char* text = scratch.data();
  text[width] = '\0';
  int pos = width;
  do {
    --pos;
    char digit = static_cast<char>('0' + value % 10);
    value /= 10;
    text[pos] = digit;
    out[pos] = screen_cell{static_cast<uint8_t>(digit), 15};
  } while (value != 0 && pos > 0);
  std::memset(text, ' ', static_cast<size_t>(pos));
  fill_cells(out, pos, screen_cell{' ', 15});
}

}  // namespace

void put_number(int column, int row, uint16_t value, int width) { put_decimal(column, row, value, width); }

void put_long(int column, int row, uint32_t value, int width) { put_decimal(column, row, value, width); }

}  // namespace pendrix
