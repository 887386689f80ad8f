// MSD radix sort of line records.
//
// Each range is bucketed by one byte of the cached key word (the byte after the ones its keys
// are known to share, or, when the range looks like one bucket, the first byte in which its
// words differ); a range whose words are all equal has its words reloaded 8 bytes deeper. Keys
// that end inside the word are complete, so their bucket is finished. Small ranges are ordered
// by ranking their words, or by an insertion sort when two words are equal. The records are 16
// bytes, so each pass streams through memory instead of chasing pointers into the text.
//
// Equal keys end in input order: a record's offset is its place in the text, and wherever keys
// are found equal their records are put in the order of their offsets. A descending sort is the
// ascending one read backwards run by run, each run of equal keys kept forwards: each record's
// key word is left saying whether it equals the one before.
#include "sort/radix_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__) && !defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "sort/byte_search.h"
#include "sort/case_fold.h"

namespace {

// Ranges below this many records are ordered by ranking their words when these all differ.
constexpr uint32_t small_range = 32;
// Ranges below this many are ordered by insertion when two words are equal; larger ones go on by
// bytes: their equal words are mostly copies of a line, which an insertion sort would compare
// through the text pair by pair.
constexpr uint32_t insertion_range = 16;
// Records ahead whose line bytes are fetched early when a range's keys are reloaded.
constexpr uint32_t prefetch_distance = 16;

// Ranges up to this many records are bucketed through a scratch array instead of in place.
constexpr uint32_t scratch_capacity = uint32_t{1} << 17;

// A range of records whose keys agree in every byte before the one at `shift` in their words at
// `depth`; a shift below 0 means the whole word agrees.
struct sort_task {
  uint32_t begin;
  uint32_t count;
  uint32_t depth;
  int shift;
};

// The ranges still to sort: a stack that says when it cannot grow instead of throwing.
class task_stack {
 public:
  task_stack() = default;
  task_stack(const task_stack&) = delete;
  task_stack& operator=(const task_stack&) = delete;
  ~task_stack() { std::free(tasks_); }

  bool push(const sort_task& task) {
    if (size_ == capacity_) {
      size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
      void* grown = std::realloc(tasks_, capacity * sizeof(sort_task));
      if (grown == nullptr) {
        return false;
      }
      tasks_ = static_cast<sort_task*>(grown);
      capacity_ = capacity;
    }
    tasks_[size_++] = task;
    return true;
  }
  bool empty() const { return size_ == 0; }
  sort_task pop() { return tasks_[--size_]; }

 private:
  sort_task* tasks_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// What a finished record's key word says: whether its key equals the one before it.
constexpr uint64_t unlike_the_one_before = 0;
constexpr uint64_t like_the_one_before = 1;

// A scratch array for the ranges up to scratch_capacity records, made when the first of them
// comes; without it (no memory) they are worked on in place.
class scratch_space {
 public:
  explicit scratch_space(uint32_t count)
      : wanted_(count < scratch_capacity ? count : scratch_capacity) {}
  // Room for `count` records, or null.
  line_record* room_for(uint32_t count) {
    if (count > wanted_) {
      return nullptr;
    }
    if (!tried_) {
      tried_ = true;
      records_.reset(new (std::nothrow) line_record[wanted_]);
    }
    return records_.get();
  }

 private:
  std::unique_ptr<line_record[]> records_;
  uint32_t wanted_;
  bool tried_ = false;
};

#if defined(__SSE2__) && !defined(__x86_64__)
// A record moved as one 16-byte register rather than four 32-bit words.
inline void move_record(line_record* to, const line_record& from) {
  static_assert(sizeof(line_record) == 16, "a record is one register");
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(&from)));
}
#else
inline void move_record(line_record* to, const line_record& from) {
  *to = from;
}
#endif

// Records of equal keys in input order: by their offsets, up to eleven bits a pass through the
// scratch array where there is room (a comparison sort would cost a mispredicted branch a
// compare), else by comparison.
void order_by_offset(line_record* r, uint32_t count, scratch_space& scratch) {
  uint32_t i = 1;
  while (i < count && r[i - 1].offset < r[i].offset) {
    ++i;
  }
  if (i == count) {
    return;
  }
  constexpr uint32_t most_bits = 11;
  line_record* spare = count >= 64 ? scratch.room_for(count) : nullptr;
  if (spare == nullptr) {
    std::sort(r, r + count,
              [](const line_record& a, const line_record& b) { return a.offset < b.offset; });
    return;
  }
  uint32_t low = r[0].offset;
  uint32_t high = r[0].offset;
  for (uint32_t j = 1; j < count; ++j) {
    low = r[j].offset < low ? r[j].offset : low;
    high = r[j].offset > high ? r[j].offset : high;
  }
  if (high == low) {
    return;  // copies that share one place
  }
  // As few passes as the span of offsets needs, each with as few buckets as that allows: a
  // range of a few hundred records would spend most of a pass on 2048 empty buckets.
  uint32_t span_bits = static_cast<uint32_t>(32 - __builtin_clz(high - low));
  uint32_t passes = (span_bits + most_bits - 1) / most_bits;
  uint32_t bits = (span_bits + passes - 1) / passes;
  uint32_t buckets = uint32_t{1} << bits;
  line_record* from = r;
  line_record* to = spare;
  uint32_t sizes[uint32_t{1} << most_bits];
  for (uint32_t shift = 0; shift < span_bits; shift += bits) {
    std::memset(sizes, 0, buckets * sizeof sizes[0]);
    for (uint32_t j = 0; j < count; ++j) {
      ++sizes[((from[j].offset - low) >> shift) & (buckets - 1)];
    }
    uint32_t position = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      uint32_t size = sizes[b];
      sizes[b] = position;
      position += size;
    }
    for (uint32_t j = 0; j < count; ++j) {
      move_record(&to[sizes[((from[j].offset - low) >> shift) & (buckets - 1)]++], from[j]);
    }
    std::swap(from, to);
  }
  if (from != r) {
    std::memcpy(r, from, count * sizeof r[0]);
  }
}

// Marks a run of equal keys: the first unlike what comes before it, the rest alike.
void mark_equal_run(line_record* r, uint32_t count) {
  r[0].key = unlike_the_one_before;
  for (uint32_t i = 1; i < count; ++i) {
    r[i].key = like_the_one_before;
  }
}

inline uint64_t big_endian_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The big-endian word at `p`, folded when `Fold`.
template <bool Fold>
inline uint64_t key_word(const unsigned char* p) {
  uint64_t word = big_endian_word(p);
  return Fold ? fold_word(word) : word;
}

template <bool Fold>
uint64_t load_key_as(const unsigned char* text, const line_record& record, uint32_t depth) {
  uint64_t word = load_key(text, record, depth);
  return Fold ? fold_word(word) : word;
}

// The first `count` bytes (1 to 7) of a big-endian word.
inline uint64_t first_bytes_mask(uint32_t count) {
  return ~uint64_t{0} << (64 - 8 * count);
}

#if defined(__SSE2__) && !defined(__x86_64__)
// The 32-bit build compares the bytes themselves in SSE2 registers, sixteen at a time: no byte
// swap, and no 64-bit words taken as two halves. (The 64-bit build's words do better than this
// on short keys.)

// `bytes` with 'a' to 'z' as 'A' to 'Z' when `Fold`.
template <bool Fold>
inline __m128i folded(__m128i bytes) {
  if (Fold) {
    // Signed compares: the bytes from 0x80 on are negative, never taken for letters.
    __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                  _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    bytes = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
  }
  return bytes;
}

// A bit for each byte of two registers that differs, the first byte's the lowest.
template <bool Fold>
inline unsigned differing_bytes(__m128i a, __m128i b) {
  __m128i equal = _mm_cmpeq_epi8(folded<Fold>(a), folded<Fold>(b));
  return ~static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0xFFFFu;
}

inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i load8(const unsigned char* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// How many of the first `limit` bytes at `a` and `b` are equal: sixteen at a time while the keys
// go on, then eight, the last fewer than eight as one masked group (the text is readable for
// eight bytes past a key's end, never sixteen).
template <bool Fold>
uint32_t common_bytes(const unsigned char* a, const unsigned char* b, uint32_t limit) {
  uint32_t n = 0;
  for (; n + 16 <= limit; n += 16) {
    unsigned differing = differing_bytes<Fold>(load16(a + n), load16(b + n));
    if (differing != 0) {
      return n + static_cast<uint32_t>(__builtin_ctz(differing));
    }
  }
  if (n + 8 <= limit) {
    unsigned differing = differing_bytes<Fold>(load8(a + n), load8(b + n)) & 0xFFu;
    if (differing != 0) {
      return n + static_cast<uint32_t>(__builtin_ctz(differing));
    }
    n += 8;
  }
  if (n == limit) {
    return n;
  }
  unsigned differing =
      differing_bytes<Fold>(load8(a + n), load8(b + n)) & ((1u << (limit - n)) - 1);
  return differing == 0 ? limit : n + static_cast<uint32_t>(__builtin_ctz(differing));
}
#else
// How many of the first `limit` bytes at `a` and `b` are equal, eight at a time; the last
// fewer than eight as one masked word (the text is readable past a key's end), so the short
// keys of short lines cost no loop of branches.
template <bool Fold>
uint32_t common_bytes(const unsigned char* a, const unsigned char* b, uint32_t limit) {
  uint32_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t differing = key_word<Fold>(a + n) ^ key_word<Fold>(b + n);
    if (differing != 0) {
      return n + static_cast<uint32_t>(__builtin_clzll(differing) / 8);
    }
  }
  if (n == limit) {
    return n;
  }
  uint64_t differing =
      (key_word<Fold>(a + n) ^ key_word<Fold>(b + n)) & first_bytes_mask(limit - n);
  return differing == 0 ? limit : n + static_cast<uint32_t>(__builtin_clzll(differing) / 8);
}

#endif

// Unsigned byte order of two keys from `depth` on, whose words at `depth` are equal.
template <bool Fold>
int compare_tails(const unsigned char* text, const line_record& a, const line_record& b,
                  uint32_t depth) {
  uint32_t from = depth + 8;
  if (a.length < from || b.length < from) {
    // Equal words with a key ending inside them: both end at the same byte.
    return 0;
  }
  uint32_t common = (a.length < b.length ? a.length : b.length) - from;
  const unsigned char* p = text + a.offset + from;
  const unsigned char* q = text + b.offset + from;
  uint32_t same = common_bytes<Fold>(p, q, common);
  if (same < common) {
    return (Fold ? fold_byte(p[same]) < fold_byte(q[same]) : p[same] < q[same]) ? -1 : 1;
  }
  return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

template <bool Fold>
int compare_records(const unsigned char* text, bool tie_break, const line_record& a,
                    const line_record& b, uint32_t depth) {
  if (a.key != b.key) {
    return a.key < b.key ? -1 : 1;
  }
  int c = compare_tails<Fold>(text, a, b, depth);
  if (c == 0 && tie_break) {
    // Equal keys have equal lengths.
    c = std::memcmp(text + a.offset, text + b.offset, a.length);
  }
  return c;
}

// Orders a small range whose key words all differ by counting, for each record, the words
// below its own: no branch depends on the keys. Returns false, changing nothing, when two words
// are equal.
bool rank_distinct_words(line_record* r, uint32_t count) {
  static_assert(small_range < 64, "a rank is a bit of one word");
  uint32_t rank[small_range];
  uint64_t keys[small_range];
  for (uint32_t i = 0; i < count; ++i) {
    keys[i] = r[i].key;
  }
  uint64_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t below = 0;
    for (uint32_t j = 0; j < count; ++j) {
      below += keys[j] < keys[i] ? 1u : 0u;
    }
    rank[i] = below;
    seen |= uint64_t{1} << below;
  }
  if (seen != (uint64_t{1} << count) - 1) {
    return false;
  }
  line_record sorted[small_range];
  for (uint32_t i = 0; i < count; ++i) {
    sorted[rank[i]] = r[i];
  }
  std::memcpy(r, sorted, count * sizeof r[0]);
  return true;
}

// A small range, ordered with the records of equal keys by offset; with `mark`, each key word is
// then left saying whether its key equals the one before. Returns false, changing nothing, for a
// range of insertion_range records or more with two equal words.
template <bool Fold>
bool small_sort(line_record* r, uint32_t count, uint32_t depth, const unsigned char* text,
                bool tie_break, bool mark) {
  if (rank_distinct_words(r, count)) {
    if (mark) {
      for (uint32_t i = 0; i < count; ++i) {
        r[i].key = unlike_the_one_before;
      }
    }
    return true;
  }
  if (count >= insertion_range) {
    return false;
  }
  // The compares read on past the words of keys that go on: their bytes are fetched now, all
  // at once, instead of one miss after another as the compares reach them.
  for (uint32_t i = 0; i < count; ++i) {
    if (r[i].length > depth + 8) {
      __builtin_prefetch(text + r[i].offset + depth + 8);
    }
  }
  bool equal_after[small_range] = {};  // whether r[i] equals r[i + 1]
  for (uint32_t i = 1; i < count; ++i) {
    line_record moving = r[i];
    uint32_t j = i;
    for (; j > 0; --j) {
      int c = compare_records<Fold>(text, tie_break, moving, r[j - 1], depth);
      if (c > 0 || (c == 0 && moving.offset > r[j - 1].offset)) {
        break;
      }
      r[j] = r[j - 1];
    }
    r[j] = moving;
  }
  if (!mark) {
    return true;
  }
  for (uint32_t i = 0; i + 1 < count; ++i) {
    equal_after[i] = compare_records<Fold>(text, tie_break, r[i], r[i + 1], depth) == 0;
  }
  r[0].key = unlike_the_one_before;
  for (uint32_t i = 1; i < count; ++i) {
    r[i].key = equal_after[i - 1] ? like_the_one_before : unlike_the_one_before;
  }
  return true;
}

// Finds how many bytes from `from` on every key of the range shares with the first, and loads
// every key word past them; returns that count. One pass over the lines (long shared prefixes
// would otherwise cost a pass every 8 bytes): each word is loaded past the bytes shared so far,
// and only the records before the count last dropped are loaded again.
template <bool Fold>
uint32_t skip_shared_prefix(line_record* r, uint32_t count, uint32_t from,
                            const unsigned char* text) {
  const unsigned char* first = text + r[0].offset + from;
  uint32_t shared = r[0].length > from ? r[0].length - from : 0;
  uint32_t stale = 1;  // records [0, stale) were loaded at a deeper byte than the final one
  for (uint32_t i = 1; i < count; ++i) {
    if (i + prefetch_distance < count) {
      // The compare reads on from `from`; the next cache line only when the key goes on into
      // it (short lines seldom do, and a needless fetch may cost a page walk).
      const line_record& ahead = r[i + prefetch_distance];
      const unsigned char* p = text + ahead.offset + from;
      __builtin_prefetch(p);
      if ((reinterpret_cast<uintptr_t>(p) & 63) + ahead.length > from + 64) {
        __builtin_prefetch(p + 64);
      }
    }
    uint32_t length = r[i].length > from ? r[i].length - from : 0;
    uint32_t limit = length < shared ? length : shared;
    uint32_t n = common_bytes<Fold>(first, text + r[i].offset + from, limit);
    if (n < shared) {
      shared = n;
      stale = i;
    }
    r[i].key = load_key_as<Fold>(text, r[i], from + shared);
  }
  for (uint32_t i = 0; i < stale; ++i) {
    r[i].key = load_key_as<Fold>(text, r[i], from + shared);
  }
  return shared;
}

// One bit for each of the 64 bytes from `depth` on of the record's key, the first byte's the
// highest: set where the byte is 'a' to 'z'.
uint64_t lower_case_bits(const unsigned char* text, const line_record& record, uint32_t depth) {
  uint64_t bits = 0;
  for (uint32_t at = 0; at < 64 && depth + at < record.length; at += 8) {
    // The first byte's bit the highest: the word is big-endian, its first byte the lowest bit.
    uint64_t byte_bits = gather_highs(lower_case_highs(load_key(text, record, depth + at)));
    bits |= byte_bits << (56 - at);
  }
  return bits;
}

// The byte at `shift` of a record's key word, read from memory rather than shifted out: a 32-bit
// build would shift the 64-bit word as two halves with a branch on the shift.
inline unsigned key_byte(const line_record& record, int shift) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return reinterpret_cast<const unsigned char*>(&record.key)[shift / 8];
#else
  return (record.key >> shift) & 0xFF;
#endif
}

// The bytes a range's records were counted by: only buckets `low` to `high` can hold any, so
// ranges of few distinct bytes (letters, digits, case variants) skip the other buckets' loops.
struct byte_span {
  unsigned low;
  unsigned high;
};

// Counts the range's records by the byte at `shift` of their key words.
byte_span count_bytes(const line_record* r, uint32_t count, int shift, uint32_t sizes[256]) {
  if (count >= 2048) {
    // Four tallies for a large range: runs of one byte (a shared indent, a blank after a word)
    // would otherwise wait on the same count, each step on the one before.
    uint32_t more[3][256];
    std::memset(sizes, 0, 256 * sizeof sizes[0]);
    std::memset(more, 0, sizeof more);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      ++sizes[key_byte(r[i], shift)];
      ++more[0][key_byte(r[i + 1], shift)];
      ++more[1][key_byte(r[i + 2], shift)];
      ++more[2][key_byte(r[i + 3], shift)];
    }
    for (; i < count; ++i) {
      ++sizes[key_byte(r[i], shift)];
    }
    unsigned low = 256;
    unsigned high = 0;
    for (unsigned b = 0; b < 256; ++b) {
      uint32_t n = sizes[b] + more[0][b] + more[1][b] + more[2][b];
      sizes[b] = n;
      if (n != 0) {
        low = low == 256 ? b : low;
        high = b;
      }
    }
    return {low, high};
  }
  std::memset(sizes, 0, 256 * sizeof sizes[0]);
  unsigned low = 255;
  unsigned high = 0;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned byte = key_byte(r[i], shift);
    ++sizes[byte];
    low = byte < low ? byte : low;
    high = byte > high ? byte : high;
  }
  return {low, high};
}

// Permutes the range into buckets of the counted `sizes` by the byte at `shift` of the key word:
// through `scratch` when it is given (a pass without dependent steps), else in place (American
// flag sort, each record moved once).
void bucket_by_byte(line_record* r, uint32_t count, int shift, const uint32_t sizes[256],
                    byte_span bytes, line_record* scratch) {
  uint32_t next[256];
  uint32_t position = 0;
  for (unsigned b = bytes.low; b <= bytes.high; ++b) {
    next[b] = position;
    position += sizes[b];
  }
  if (scratch != nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      move_record(&scratch[next[key_byte(r[i], shift)]++], r[i]);
    }
    std::memcpy(r, scratch, count * sizeof r[0]);
    return;
  }
  uint32_t ends[256];
  for (unsigned b = bytes.low; b <= bytes.high; ++b) {
    ends[b] = next[b] + sizes[b];
  }
  for (unsigned b = bytes.low; b <= bytes.high; ++b) {
    while (next[b] < ends[b]) {
      line_record moving = r[next[b]];
      unsigned byte = key_byte(moving, shift);
      while (byte != b) {
        // Each bucket is filled front to back: its records a few ahead are fetched now, as
        // no hardware prefetcher follows 256 streams.
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(r + next[byte]) + 64));
        line_record displaced = r[next[byte]];
        r[next[byte]++] = moving;
        moving = displaced;
        byte = key_byte(moving, shift);
      }
      r[next[b]++] = moving;
    }
  }
}

// Records in the order of their key words, those of equal words in input order: by offset,
// then stably by each byte of the words that is not the same in all, the lowest first (a
// comparison sort would cost a mispredicted branch a compare); by comparison where the scratch
// array has no room.
void order_by_key_and_offset(line_record* r, uint32_t count, scratch_space& scratch) {
  line_record* spare = count >= 64 ? scratch.room_for(count) : nullptr;
  if (spare == nullptr) {
    std::sort(r, r + count, [](const line_record& a, const line_record& b) {
      return a.key < b.key || (a.key == b.key && a.offset < b.offset);
    });
    return;
  }
  order_by_offset(r, count, scratch);
  uint64_t any = 0;
  uint64_t all = ~uint64_t{0};
  for (uint32_t i = 0; i < count; ++i) {
    any |= r[i].key;
    all &= r[i].key;
  }
  uint32_t sizes[256];
  for (int shift = 0; shift < 64; shift += 8) {
    if ((((any ^ all) >> shift) & 0xFF) != 0) {
      byte_span bytes = count_bytes(r, count, shift, sizes);
      bucket_by_byte(r, count, shift, sizes, bytes, spare);
    }
  }
}

// Records of one line's copies: their order cannot be seen in what is written, and all of them
// are read from the first's place, which the writing then finds in its cache.
void share_first_copy(line_record* r, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    r[i].offset = r[0].offset;
  }
}

// Records of equal keys that are the same bytes: copies of one line when `copies_alike` (they
// share one place), else put in input order.
void finish_copies(line_record* r, uint32_t count, bool copies_alike, scratch_space& scratch) {
  if (copies_alike) {
    share_first_copy(r, count);
  } else {
    order_by_offset(r, count, scratch);
  }
}

// A range of keys that are entirely equal (folded): put in input order, and with the tie-break
// ordered as they are. Such keys differ only in the case of their letters, and where they first
// differ the one in upper case comes first: so they are in the order of their bits of lower
// case, taken 64 bytes at a time. Keys equal byte for byte are finished as finish_copies says.
// False when its work space cannot be had.
bool finish_equal_range(line_record* records, uint32_t count, const unsigned char* text,
                        bool tie_break, bool mark, bool copies_alike, scratch_space& scratch) {
  if (!tie_break || count < 2) {
    // Without the tie-break, equal keys are the same bytes wherever copies can be alike.
    finish_copies(records, count, copies_alike, scratch);
    if (mark) {
      mark_equal_run(records, count);
    }
    return true;
  }
  // Equal keys have equal lengths.
  uint32_t length = records[0].length;
  task_stack stack;
  if (!stack.push({0, count, 0, 0})) {
    return false;
  }
  while (!stack.empty()) {
    sort_task task = stack.pop();
    line_record* r = records + task.begin;
    // Duplicate lines are common: a range of copies of one line is done in one pass.
    const unsigned char* first = text + r[0].offset + task.depth;
    uint32_t copies = 1;
    while (copies < task.count &&
           std::memcmp(first, text + r[copies].offset + task.depth, length - task.depth) == 0) {
      ++copies;
    }
    if (copies == task.count) {
      finish_copies(r, task.count, copies_alike, scratch);
      if (mark) {
        mark_equal_run(r, task.count);
      }
      continue;
    }
    for (uint32_t i = 0; i < task.count; ++i) {
      if (i + prefetch_distance < task.count) {
        __builtin_prefetch(text + r[i + prefetch_distance].offset + task.depth);
      }
      r[i].key = lower_case_bits(text, r[i], task.depth);
    }
    order_by_key_and_offset(r, task.count, scratch);
    uint32_t next_depth = task.depth + 64;
    // Runs of the same bits are the same lines once the keys end, else told apart further on.
    for (uint32_t i = 0; i < task.count;) {
      uint32_t j = i + 1;
      while (j < task.count && r[j].key == r[i].key) {
        ++j;
      }
      if (j - i > 1 && next_depth < length) {
        if (!stack.push({task.begin + i, j - i, next_depth, 0})) {
          return false;
        }
      } else {
        // Equal bits to the end: copies, already in input order.
        if (copies_alike) {
          share_first_copy(r + i, j - i);
        }
        if (mark) {
          mark_equal_run(r + i, j - i);
        }
      }
      i = j;
    }
  }
  return true;
}

// The shift of the first byte in which some key word of the range differs from the first, or
// -8 when all the words are equal.
int first_differing_shift(const line_record* r, uint32_t count) {
  uint64_t first = r[0].key;
  uint64_t differing = 0;
  for (uint32_t i = 1; i < count; ++i) {
    differing |= r[i].key ^ first;
  }
  if (differing == 0) {
    return -8;
  }
  return 56 - (__builtin_clzll(differing) / 8) * 8;
}

}  // namespace

uint64_t load_key(const unsigned char* text, const line_record& record, uint32_t depth) {
  if (record.length <= depth) {
    return 0;
  }
  uint32_t remaining = record.length - depth;
  uint64_t word = big_endian_word(text + record.offset + depth);
  return remaining >= 8 ? word : word & first_bytes_mask(remaining);
}

namespace {

// Leaves each record's key word saying whether its key equals the one before, for records in
// order whose words are loaded at depth 0 (read from the back, so no word is needed once
// overwritten).
template <bool Fold>
void mark_equal_neighbours(line_record* r, uint32_t count, const unsigned char* text,
                           bool tie_break) {
  for (uint32_t i = count - 1; i > 0; --i) {
    bool equal = compare_records<Fold>(text, tie_break, r[i - 1], r[i], 0) == 0;
    r[i].key = equal ? like_the_one_before : unlike_the_one_before;
  }
  r[0].key = unlike_the_one_before;
}

// Whether the records are in descending order (they are then turned round, runs of equal keys
// kept in input order): reverse-sorted files are common, and one pass through them in text
// order costs a fraction of the sort. Other input costs the pass up to its first pair in
// ascending order, which most reach at once.
template <bool Fold>
bool reverse_if_descending(line_record* r, uint32_t count, const unsigned char* text,
                           bool tie_break) {
  uint32_t i = 1;
  bool equal_neighbours = false;
  for (; i < count; ++i) {
    int c = compare_records<Fold>(text, tie_break, r[i - 1], r[i], 0);
    if (c < 0) {
      break;
    }
    equal_neighbours = equal_neighbours || c == 0;
  }
  if (i < count) {
    return false;
  }
  std::reverse(r, r + count);
  for (uint32_t start = 0; equal_neighbours && start < count;) {
    uint32_t end = start + 1;
    while (end < count && compare_records<Fold>(text, tie_break, r[start], r[end], 0) == 0) {
      ++end;
    }
    std::reverse(r + start, r + end);
    start = end;
  }
  return true;
}

template <bool Fold>
bool radix_sort_as(line_record* records, uint32_t count, const unsigned char* text, bool tie_break,
                   bool mark, bool copies_alike);

// How many of the records `r[0..end)`, in order, are greater than `x`, found from the back by
// galloping: a late record's place is near the end of what is left to merge.
template <bool Fold>
uint32_t count_greater(const line_record* r, uint32_t end, const line_record& x,
                       const unsigned char* text, bool tie_break) {
  uint32_t low = 0;  // r[end - low, end) are greater
  uint32_t step = 1;
  while (step <= end && compare_records<Fold>(text, tie_break, r[end - step], x, 0) > 0) {
    low = step;
    step *= 2;
  }
  // r[end - step] is not greater, or step is past the start.
  uint32_t high = step <= end ? step : end + 1;
  while (high - low > 1) {
    uint32_t middle = low + (high - low) / 2;
    if (compare_records<Fold>(text, tie_break, r[end - middle], x, 0) > 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

// Input in order (sorted files), or in order but for a few records that came late (log files):
// the late ones are set aside as they are met, sorted on their own and merged back, instead of
// sorting everything. Returns false when more than one record in late_share is late, with the
// records in another order (all there); it stops as soon as that is known, so random lines cost
// a few records' compares.
template <bool Fold>
bool merge_late_records(line_record* r, uint32_t count, const unsigned char* text, bool tie_break) {
  constexpr uint32_t late_share = 16;
  uint32_t most_late = count / late_share;
  std::unique_ptr<line_record[]> aside(new (std::nothrow) line_record[most_late + 1]);
  if (aside == nullptr) {
    return false;
  }
  // The records in order close up at the front; the late ones go aside.
  uint32_t kept = 1;
  uint32_t late = 0;
  for (uint32_t i = 1; i < count; ++i) {
    // The lines come in text order; the compare reads on past their cached words.
    if (i + prefetch_distance < count) {
      __builtin_prefetch(text + r[i + prefetch_distance].offset + 8);
    }
    if (compare_records<Fold>(text, tie_break, r[kept - 1], r[i], 0) <= 0) {
      r[kept++] = r[i];
      continue;
    }
    aside[late++] = r[i];
    if (late > most_late) {
      // Too many: they go back into the room they left, and the sort takes all.
      std::memcpy(r + kept, aside.get(), late * sizeof r[0]);
      return false;
    }
  }
  if (late == 0) {
    return true;
  }
  if (!radix_sort_as<Fold>(aside.get(), late, text, tie_break, false, false)) {
    for (uint32_t j = 0; j < late; ++j) {
      aside[j].key = load_key_as<Fold>(text, aside[j], 0);
    }
    std::memcpy(r + kept, aside.get(), late * sizeof r[0]);
    return false;
  }
  // The sort left their key words at other depths; the merge compares from the start.
  for (uint32_t j = 0; j < late; ++j) {
    aside[j].key = load_key_as<Fold>(text, aside[j], 0);
  }
  // Merged from the back, into the room the late records left: the records in order that are
  // greater than each late one move back as one block. Those equal to it came before it in the
  // input, and stay before it.
  uint32_t end = kept;
  uint32_t out = count;
  for (uint32_t j = late; j > 0; --j) {
    uint32_t greater = count_greater<Fold>(r, end, aside[j - 1], text, tie_break);
    out -= greater;
    end -= greater;
    std::memmove(r + out, r + end, greater * sizeof r[0]);
    r[--out] = aside[j - 1];
  }
  return true;
}

// Sorts records whose key words are loaded at depth 0 (folded when `Fold`), equal keys in input
// order, or as copies of one line when `copies_alike` and they are the same bytes; with `mark`,
// each key word is left saying whether its key equals the one before. False when the work space
// cannot be had: the records are then all there, in some order.
template <bool Fold>
bool radix_sort_as(line_record* records, uint32_t count, const unsigned char* text, bool tie_break,
                   bool mark, bool copies_alike) {
  if (count < 2) {
    if (mark && count == 1) {
      records[0].key = unlike_the_one_before;
    }
    return true;
  }
  if (reverse_if_descending<Fold>(records, count, text, tie_break) ||
      merge_late_records<Fold>(records, count, text, tie_break)) {
    if (mark) {
      // The checks and the merge leave every word at depth 0.
      mark_equal_neighbours<Fold>(records, count, text, tie_break);
    }
    return true;
  }
  scratch_space scratch(count);
  task_stack stack;
  if (!stack.push({0, count, 0, 56})) {
    return false;
  }
  uint32_t sizes[256];
  while (!stack.empty()) {
    sort_task task = stack.pop();
    line_record* r = records + task.begin;
    for (;;) {
      if (task.count < small_range &&
          small_sort<Fold>(r, task.count, task.depth, text, tie_break, mark)) {
        break;
      }
      if (task.shift < 0) {
        // The words agree and go on: load the next ones, past every byte the keys share.
        task.depth += 8;
        task.depth += skip_shared_prefix<Fold>(r, task.count, task.depth, text);
        task.shift = 56;
      }
      unsigned first_byte = key_byte(r[0], task.shift);
      if (first_byte == key_byte(r[task.count / 2], task.shift) &&
          first_byte == key_byte(r[task.count - 1], task.shift)) {
        // Likely one bucket: go straight to the first byte where the words differ.
        task.shift = first_differing_shift(r, task.count);
        if (task.shift < 0) {
          if ((r[0].key & 0xFF) == 0) {
            // Every key ends inside this word: all are equal.
            if (!finish_equal_range(r, task.count, text, tie_break, mark, copies_alike, scratch)) {
              return false;
            }
            break;
          }
          continue;
        }
      }
      byte_span bytes = count_bytes(r, task.count, task.shift, sizes);
      bucket_by_byte(r, task.count, task.shift, sizes, bytes, scratch.room_for(task.count));
      uint32_t begin = task.begin;
      for (unsigned b = bytes.low; b <= bytes.high; ++b) {
        uint32_t size = sizes[b];
        if (size == 1 && mark) {
          records[begin].key = unlike_the_one_before;
        } else if (size > 1 && b == 0) {
          // Keys ending before this byte: equal in all their bytes.
          if (!finish_equal_range(records + begin, size, text, tie_break, mark, copies_alike,
                                  scratch)) {
            return false;
          }
        } else if (size > 1 && !stack.push({begin, size, task.depth, task.shift - 8})) {
          return false;
        }
        begin += size;
      }
      break;
    }
  }
  return true;
}

// Turns records in ascending order, each key word saying whether its key equals the one before,
// into descending order with each run of equal keys still in input order.
void reverse_runs(line_record* r, uint32_t count) {
  std::reverse(r, r + count);
  // Reversed, a run ends at the record that was its first: the one unlike the one before.
  for (uint32_t start = 0; start < count;) {
    uint32_t end = start;
    while (r[end].key == like_the_one_before) {
      ++end;
    }
    std::reverse(r + start, r + end + 1);
    start = end + 1;
  }
}

}  // namespace

bool merge_late_records(line_record* records, uint32_t count, const unsigned char* text,
                        key_case cases) {
  if (cases == key_case::exact) {
    return merge_late_records<false>(records, count, text, false);
  }
  for (uint32_t i = 0; i < count; ++i) {
    records[i].key = fold_word(records[i].key);
  }
  return merge_late_records<true>(records, count, text, cases == key_case::folded_then_exact);
}

bool radix_sort(line_record* records, uint32_t count, const unsigned char* text, key_case cases,
                bool descending, bool whole_lines) {
  // Keys equal byte for byte that are whole lines are copies of one line.
  bool copies_alike = whole_lines && cases != key_case::folded;
  bool sorted;
  if (cases == key_case::exact) {
    sorted = radix_sort_as<false>(records, count, text, false, descending, copies_alike);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      records[i].key = fold_word(records[i].key);
    }
    sorted = radix_sort_as<true>(records, count, text, cases == key_case::folded_then_exact,
                                 descending, copies_alike);
  }
  if (sorted && descending) {
    reverse_runs(records, count);
  }
  return sorted;
}
