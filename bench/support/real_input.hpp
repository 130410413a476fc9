// Input as users produce it, written as the front end's JSON.stringify writes it: members in the order
// they were set (not sorted), no whitespace, non-ASCII characters as UTF-8, numbers in JavaScript's
// shortest form ("3", "0.5", "6.02e+23"). Page bodies come in the editor's document form, nodes keyed
// "type", "attrs", "content", "marks", "text" in that order; row cells come keyed by property id in the
// order the properties were created, one property of every kind of cell.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace tamri::bench {

// A number as JavaScript writes it (Number.prototype.toString): the shortest digits that read back,
// plain between 1e-7 and 1e21, else with an exponent written "e+" or "e-".
inline void write_js_number(std::string& out, double value) {
  char sci[64];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  std::string digits;
  for (; p != res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // value = 0.digits * 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
}

// Words of the text users write: mostly Latin script with accents, and CJK, Korean, emoji, Arabic and
// Hebrew (right to left).
inline const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> all = {
      "the",  "launch",    "plan",     "for",         "next",     "quarter",  "review",   "notes",  "meeting",
      "with", "customers", "budget",   "draft",       "ideas",    "and",      "design",   "sync",   "offline",
      "team", "roadmap",   "café",     "naïve",       "Émile",    "straße",   "données",  "résumé", "Zürich",
      "São",  "Paulo",     "jalapeño", "日本語の",    "テキスト", "中文内容", "会议记录", "한국어", "메모",
      "🚀",    "✅",         "🎉",        "👩‍💻", "مرحبا",    "بالعالم",  "שלום",     "עולם"};
  return all;
}

inline std::string sentence(std::mt19937& rng, std::size_t min_bytes) {
  std::string text;
  const auto& w = words();
  while (text.size() < min_bytes) {
    if (!text.empty()) text.push_back(' ');
    text += w[rng() % w.size()];
  }
  return text;
}

// Writes one editor document of about `bytes` bytes.
class EditorDocument {
 public:
  EditorDocument(std::mt19937& rng, std::string& out) : rng_(rng), out_(out) {}

  void write(std::size_t bytes) {
    const std::size_t start = out_.size();
    out_ += R"({"type":"doc","content":[)";
    for (int n = 0; out_.size() - start < bytes; ++n) {
      if (n > 0) out_.push_back(',');
      block(n);
    }
    out_ += "]}";
  }

 private:
  void str(std::string_view s) { json::write_string(out_, s); }

  // A text node, with marks one time in three.
  void text_node(std::string_view text) {
    out_ += R"({"type":"text")";
    switch (rng_() % 9) {
      case 0: out_ += R"(,"marks":[{"type":"bold"}])"; break;
      case 1: out_ += R"(,"marks":[{"type":"italic"},{"type":"bold"}])"; break;
      case 2:
        out_ += R"(,"marks":[{"type":"link","attrs":{"href":"https://example.com/docs/)";
        out_ += std::to_string(rng_() % 1000);
        out_ += R"(?ref=tamri&lang=fr","target":"_blank","rel":"noopener noreferrer nofollow","class":null}}])";
        break;
      default: break;
    }
    out_ += R"(,"text":)";
    str(text);
    out_.push_back('}');
  }

  void inline_content(std::size_t min_bytes) {
    out_ += R"("content":[)";
    const int pieces = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < pieces; ++i) {
      if (i > 0) out_.push_back(',');
      if (i > 0 && rng_() % 6 == 0) out_ += R"({"type":"hardBreak"},)";
      text_node(sentence(rng_, min_bytes / static_cast<std::size_t>(pieces)));
    }
    out_.push_back(']');
  }

  void paragraph(std::size_t min_bytes) {
    out_ += R"({"type":"paragraph",)";
    if (rng_() % 3 == 0) out_ += R"("attrs":{"textAlign":"left"},)";
    inline_content(min_bytes);
    out_.push_back('}');
  }

  void list_items(std::string_view item_type, bool task) {
    const int items = 2 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < items; ++i) {
      if (i > 0) out_.push_back(',');
      out_ += R"({"type":")";
      out_ += item_type;
      out_ += '"';
      if (task) out_ += rng_() % 2 ? R"(,"attrs":{"checked":true})" : R"(,"attrs":{"checked":false})";
      out_ += R"(,"content":[)";
      paragraph(40 + rng_() % 80);
      out_ += "]}";
    }
  }

  void block(int n) {
    switch (n % 12) {
      case 0:
        out_ += R"({"type":"heading","attrs":{"textAlign":null,"level":)";
        out_ += std::to_string(1 + rng_() % 3);
        out_ += "},";
        inline_content(20 + rng_() % 30);
        out_.push_back('}');
        return;
      case 3:
        out_ += R"({"type":"bulletList","content":[)";
        list_items("listItem", false);
        out_ += "]}";
        return;
      case 5:
        out_ += R"({"type":"taskList","content":[)";
        list_items("taskItem", true);
        out_ += "]}";
        return;
      case 6:
        out_ += R"({"type":"codeBlock","attrs":{"language":"typescript"},"content":[{"type":"text","text":)";
        str("export function greet(name: string) {\n\tconst text = \"Hello, \" + name;\n"
            "\treturn text.replace(/\\s+/g, ' ');\n}\n// é → \"ü\"");
        out_ += "}]}";
        return;
      case 7:
        out_ += R"({"type":"image","attrs":{"src":"https://files.example.com/workspaces/ws/)";
        out_ += std::to_string(rng_() % 100000);
        out_ += R"(.png","alt":"Schéma de l’architecture — 構成図","title":null,"width":)";
        write_js_number(out_, 320 + rng_() % 640);
        out_ += R"(,"height":)";
        write_js_number(out_, (240 + rng_() % 480) * 1.5);
        out_ += "}}";
        return;
      case 9:
        out_ += R"({"type":"orderedList","attrs":{"start":1,"type":null},"content":[)";
        list_items("listItem", false);
        out_ += "]}";
        return;
      case 10:
        out_ += R"({"type":"blockquote","content":[)";
        paragraph(100 + rng_() % 150);
        out_ += "]},";
        out_ += R"({"type":"horizontalRule"})";
        return;
      default: paragraph(150 + rng_() % 350); return;
    }
  }

  std::mt19937& rng_;
  std::string& out_;
};

inline std::string editor_document(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  EditorDocument(rng, out).write(bytes);
  return out;
}

// The same value in stored form: members in ascending byte order of the key (the sorted variant).
inline std::string sorted_form(std::string_view text) { return json::to_text(json::parse(text, 128).value()); }

// Ids of `count` properties, in the order they were created (not sorted).
inline std::vector<std::string> property_ids(std::mt19937& rng, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x-%04x-4%03x-%04x-%08x%04x", static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng() % 0x10000), static_cast<unsigned>(rng() % 0x1000),
                  static_cast<unsigned>(0x8000 | (rng() % 0x4000)), static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng() % 0x10000));
    ids.emplace_back(id);
  }
  return ids;
}

// One row's cells, keyed by `properties` in their order; the property's index picks its kind of cell:
// text, numbers (integers, decimals, negatives, exponents, large), select, multi-select, dates (a day,
// and a range with times and a zone), checkbox, url, email, null, a person (nested object), relations,
// and text with quotes and line breaks.
inline std::string row_cells(std::mt19937& rng, const std::vector<std::string>& properties, int row) {
  std::string out = "{";
  for (std::size_t c = 0; c < properties.size(); ++c) {
    if (c > 0) out.push_back(',');
    json::write_string(out, properties[c]);
    out.push_back(':');
    switch (c % 20) {
      case 0: json::write_string(out, sentence(rng, 12 + rng() % 30)); break;
      case 1: write_js_number(out, static_cast<double>(rng() % 1000)); break;
      case 2: write_js_number(out, static_cast<double>(rng() % 1000000) / 100); break;
      case 3: write_js_number(out, -static_cast<double>(rng() % 10000) / 8); break;
      case 4: write_js_number(out, (1 + rng() % 999) * (rng() % 2 ? 1e23 : 1e-9)); break;
      case 5: out += R"("opt-)" + std::to_string(rng() % 5) + '"'; break;
      case 6: out += R"(["opt-a","opt-)" + std::to_string(rng() % 9) + R"(","opt-z"])"; break;
      case 7:
        out += R"({"start":"2026-0)" + std::to_string(1 + rng() % 9) + R"(-1)" + std::to_string(rng() % 10) +
               R"(","end":null,"include_time":false})";
        break;
      case 8: out += rng() % 2 ? "true" : "false"; break;
      case 9: out += R"("https://example.com/issues/)" + std::to_string(rng() % 5000) + R"(?tab=comments#c1")"; break;
      case 10: out += R"("ada.lovelace+)" + std::to_string(row) + R"(@example.com")"; break;
      case 11: out += "null"; break;
      case 12:
        out += R"({"id":"user-)" + std::to_string(rng() % 40) +
               R"(","name":"Zoë Ångström","avatar_url":null,"email":"zoe@example.com"})";
        break;
      case 13: json::write_string(out, sentence(rng, 20)); break;
      case 14: write_js_number(out, 1700000000000.0 + rng() % 100000000); break;
      case 15: out += "[]"; break;
      case 16:
        out += R"({"start":"2026-06-12T10:30:00.000Z","end":"2026-06-12T11:00:00.000Z","time_zone":"Europe/Paris"})";
        break;
      case 17:
        out += R"(["row-)" + std::to_string(rng() % 5000) + R"(","row-)" + std::to_string(rng() % 5000) + R"("])";
        break;
      case 18: json::write_string(out, "Line one: \"quoted\"\nLine two\tindented — fin."); break;
      default: write_js_number(out, static_cast<double>(rng() % 100) / 4); break;
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace tamri::bench
