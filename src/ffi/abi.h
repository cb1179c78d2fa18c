/* The C ABI between the Rust side of the crate and the C++ core.
 *
 * One call per derive: the Rust side flattens the input TokenStream depth first into records
 * (a group is an OPEN record, its contents, then a CLOSE record) plus one text arena holding
 * identifier and literal texts, and calls qm_derive. The core answers with records of the
 * same shape and a status; the Rust side rebuilds a TokenStream from them, then releases the
 * result with qm_result_free.
 *
 * Input span handles are implicit: the span of input record i is handle i (the Rust side keeps
 * the spans, and the token trees themselves, in tables indexed by record). CLOSE records carry
 * no span. */
#ifndef QUILLMARK_FFI_ABI_H
#define QUILLMARK_FFI_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QM_IDENT = 0,   /* text: the identifier, `r#` included for a raw identifier */
  QM_PUNCT = 1,   /* ch: the character; aux: QM_ALONE or QM_JOINT */
  QM_LITERAL = 2, /* text: the literal's source form */
  QM_OPEN = 3,    /* aux: the delimiter */
  QM_CLOSE = 4,   /* aux: the delimiter */
  QM_RUN = 5      /* output only; text_offset: the index of a run (qm_runs), whose tokens the
                     record stands for, all on the call site */
};

enum { QM_ALONE = 0, QM_JOINT = 1 };
enum { QM_PAREN = 0, QM_BRACE = 1, QM_BRACKET = 2, QM_NONE = 3 };

/* The characters a PUNCT record may hold: the ones proc_macro::Punct accepts. */
#define QM_PUNCT_CHARS "=<>!~+-*/%^&|@.,;:#$?'"

/* Special span handles; every smaller value is an input record index. Handles from
 * QM_FIRST_SPECIAL up are reserved, so an input has fewer records than that. */
#define QM_SPAN_CALL_SITE 0xFFFFFFFFu
#define QM_SPAN_MIXED_SITE 0xFFFFFFFEu
#define QM_SPAN_SAME 0xFFFFFFFDu /* span_ctx only: no separate resolution */
#define QM_FIRST_SPECIAL 0xFFFFFFF0u
#define QM_NO_SOURCE 0xFFFFFFFFu

/* Output flag: this OPEN record re-emits the input group `source` exactly (same contents);
 * the Rust side reuses the host's group and skips to the matching CLOSE. */
#define QM_FLAG_VERBATIM 1u
/* Output flag: this LITERAL record is generated (no source) and its text is the value of a
 * string literal, not its source form; the Rust side builds it with Literal::string, which
 * needs no call into the compiler. Every generated literal carries it. */
#define QM_FLAG_STRING_VALUE 2u

typedef struct {
  uint8_t kind;
  uint8_t aux;
  uint8_t ch;
  uint8_t reserved;
  uint32_t text_offset;
  uint32_t text_len;
} qm_in_token;

typedef struct {
  uint8_t kind;
  uint8_t aux;
  uint8_t ch;
  uint8_t flags;
  uint32_t text_offset;
  uint32_t text_len;
  /* The token's span: located at span_loc; when span_ctx is not QM_SPAN_SAME, resolved at
   * span_ctx (Span::resolved_at). Both are handles as above. */
  uint32_t span_loc;
  uint32_t span_ctx;
  /* For IDENT, LITERAL, PUNCT and OPEN records: the input record this one copies, or
   * QM_NO_SOURCE. A copied leaf is re-emitted as the host's own token with span_loc/ctx
   * applied; text and ch are then informational. */
  uint32_t source;
} qm_out_token;

enum {
  QM_STATUS_OK = 0,    /* tokens hold the expansion (possibly compile_error! invocations) */
  QM_STATUS_PANIC = 1  /* message holds a panic message for the Rust side to raise */
};

/* Record sizes, checked by both sides at compile time. */
#define QM_IN_TOKEN_SIZE 12
#define QM_OUT_TOKEN_SIZE 24

typedef struct {
  int32_t status;
  const qm_out_token* tokens;
  size_t token_count;
  const char* text; /* arena for the output records' text */
  size_t text_len;
  const char* message; /* UTF-8, QM_STATUS_PANIC only */
  size_t message_len;
  void* owner; /* released by qm_result_free */
} qm_result;

/* A stretch of the expansion that the core always writes alike, on the call site, as Rust
 * source: the Rust side hands its text to rustc in one TokenStream::from_str, which gives
 * every token the call-site span, where building the same tokens tree by tree costs the
 * compiler more; any other host (rust-analyzer's proc-macro server gives lexed tokens their
 * offsets in the text) gets `tokens` as trees. `tokens` are the records the text stands for
 * (no RUN among them), their text offsets into `text`. The runs are static, fixed when the
 * core is compiled; tests hold their texts to what rustc's lexer reads without error and to
 * their records. */
typedef struct {
  const char* text;
  size_t text_len;
  const qm_out_token* tokens;
  size_t token_count;
} qm_run;

/* The runs that RUN records name, `*count` of them; static. */
const qm_run* qm_runs(size_t* count);

/* Never throws, never aborts on any input: every failure is a status. */
qm_result qm_derive(const qm_in_token* tokens, size_t token_count, const char* text,
                    size_t text_len);

/* Releases everything a qm_result points to. Safe to call on a zeroed result. */
void qm_result_free(qm_result* result);

#ifdef __cplusplus
}
#endif

#endif
