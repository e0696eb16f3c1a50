#!/usr/bin/env node
// Writes ecma_fixture.json next to this file: ECMA-262 answers from Node.js (Unicode mode, flag
// "u") for the C++ tests to compare the pattern code with, so that the tests themselves never need
// Node.js. Run it again after changing the lists: node make_ecma_fixture.js
//
//   syntax:  [{pattern, valid, deliberate?}]  valid = new RegExp(pattern, "u") succeeds;
//            `deliberate` gives the reason where our syntax check answers otherwise on purpose.
//   matches: [{pattern, inputs: [[text, matched]...]}]  matched = RegExp.prototype.test.
"use strict";
const fs = require("fs");
const path = require("path");

// Patterns where the syntax check differs from this engine on purpose.
const deliberate = {
  "(?i:a)": "modifier groups are accepted ahead of engines that lack them",
  "(?-i:a)": "modifier groups are accepted ahead of engines that lack them",
  "(?i-m:a)": "modifier groups are accepted ahead of engines that lack them",
  "(?s:a)": "modifier groups are accepted ahead of engines that lack them",
  "(?<a·>a)": "group names continue with letters, digits, joiners and numbers only",
  "\\-": "any ASCII character but a letter or digit may be escaped",
  "\\_": "any ASCII character but a letter or digit may be escaped",
  "\\ ": "any ASCII character but a letter or digit may be escaped",
  "\\#": "any ASCII character but a letter or digit may be escaped",
};

const syntaxPatterns = [
  "", "abc", "|", "a|", "(|)", "()", "(?:)", "(?=)", "[]", "[^]", "[a-]", "[-a]", "[--a]",
  "[a-z-0]", "[\\b]", "[\\w]", "[\\]]", "[\\p{L}]", ".*", "a*?", "a+?", "a??", "a{2}", "a{2,}",
  "a{2,3}", "a{2}?", "a{02,3}", "a{99999999999999999999}", "(?<=a)b", "(?<!a)b", "(a)\\1",
  "\\1(a)", "(?<n>a)\\k<n>", "\\k<a>(?<a>x)", "(?<\\u0061>a)\\k<a>", "(?<$>a)", "(?<_a>a)",
  "(?<a1>a)", "(?<é>a)", "\\p{L}", "\\P{L}+", "\\p{Script=Greek}", "\\u{10FFFF}",
  "\\uD83D\\uDE00", "\\uD83D", "\\x41", "\\cA", "\\0", "[\\0]", "(a|(b|c))*", "\\.", "\\/",
  "a(", "a)", "(?", "(?<a", "(?<a>", "(?<=a", "*a", "a**", "a???", "^*", "$+", "\\b*", "(?=a)*",
  "(?<=a)+", "a{3,2}", "a{010,9}", "a{,3}", "a{", "a{}", "{2}", "a{2}*", "a{2}??", "a}", "a]",
  "[", "[a\\]", "[z-a]", "[a--]", "[\\d-z]", "[a-\\d]", "[\\p{L}-a]", "(?i)a", "(?-:a)",
  "(?ii:a)", "(?x:a)", "\\1", "(a)\\2", "\\8", "(a)\\8", "\\k<n>", "\\k", "(?<a>x)\\k<b>",
  "(?<n>a)(?<n>b)", "(?:(?<n>x)|y)(?<n>z)", "(?<>a)", "(?<1a>a)", "(?<a-b>a)", "(?<a·>a)",
  "\\pL", "\\p{}", "\\p{L", "\\u{110000}", "\\u{}", "\\x4", "\\x4G", "\\c1", "\\c", "[\\c1]",
  "\\01", "[\\01]", "\\é", "a\\", "[\\B]", "[\\k]", "[\\1]", "\\q", "\\-", "[\\-]", "\\ ",
  "\\u{1F600}", "^(?:\\d+)$", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "\\k<a", "(?<a>.)\\k<a>+",
  "[a-z&&b]", "[[a]]", "[a~~b]", "x{1}{2}", "(?:a)?+", "\\B+", "a|*", "(*)", "[\\d-\\w]",
  // What the engine syntax adds to ECMA-262, and what the engines cannot run: refused as
  // patterns, so refused by the format too.
  "\\A", "a\\z", "(?i)a", "(?P<n>a)", "\\p{Foo}", "\\p{Script=Foo}", "\\·", "(?<n>a)|(?<n>b)",
  "((?<n>a)|(?<n>b))", "[]a]", "\\a",
  ...Object.keys(deliberate),
];

// Mulberry32: a small seeded generator, so the fixture is the same on every run.
function generator(seed) {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(20240611);
const pick = (items) => items[Math.floor(random() * items.length)];

const atoms = [
  "a", "b", "1", ".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "[a-c]", "[^a]", "[\\d-]",
  "[\\w-]", "[a-b--]", "[--a]", "[\\s\\d]", "[^\\s]", "\\-", "é", "\\u00e9", "\\x2d", "\\p{L}",
  "\\P{Nd}", "[\\p{Lu}b]", "\\cJ", "[[]", "[&&]",
];
function randomPattern(depth) {
  const parts = [];
  const count = 1 + Math.floor(random() * 3);
  for (let i = 0; i < count; i++) {
    let piece;
    const roll = random();
    if (depth > 0 && roll < 0.2) {
      piece = pick(["(", "(?:"]) + randomPattern(depth - 1) + ")";
    } else if (depth > 0 && roll < 0.3) {
      piece = "(?:" + randomPattern(depth - 1) + "|" + randomPattern(depth - 1) + ")";
    } else {
      piece = pick(atoms);
    }
    if (random() < 0.4) piece += pick(["*", "+", "?", "{1,2}", "{2}", "*?", "+?"]);
    parts.push(piece);
  }
  let pattern = parts.join("");
  if (random() < 0.4) pattern = "^" + pattern;
  if (random() < 0.4) pattern += "$";
  if (random() < 0.1) pattern = "\\b" + pattern;
  return pattern;
}
const inputAlphabet = ["a", "b", "c", "1", "-", " ", "_", "\n", "é", "\u0663", "\u00a0", "A", "[", "&"];
function randomInput() {
  let text = "";
  const length = Math.floor(random() * 6);
  for (let i = 0; i < length; i++) text += pick(inputAlphabet);
  return text;
}

const fixedMatches = [
  ["^\\d+$", ["0123", "\u0663", "", "12a"]],
  ["^\\w+$", ["abc_1", "café", "\u0100"]],
  ["^\\s+$", [" \t\n", "\u00a0\u2028\ufeff", "\u0085", "\u180e"]],
  ["^.$", ["\n", "\r", "\u2028", "\u2029", "a", "\u{1F600}"]],
  ["a\\b", ["a!", "ab", "aé"]],
  ["^[a[b]+$", ["[ab", "ab]"]],
  ["^[a&&b]+$", ["&ab", "c"]],
  ["^[~~~]+$", ["~", "a"]],
  ["^[\\d--]+$", ["1--2", "a"]],
  ["^[a-z--]+$", ["ab-", "A"]],
  ["^[--a]+$", ["-=a", "b"]],
  ["^[a-b--c]+$", ["ab-c", "d"]],
  ["^[\\w-]+$", ["a-b", "é"]],
  ["^[^\\D]+$", ["123", "a"]],
  ["x\\cjy", ["x\ny", "xjy"]],
  ["^\\uD83D\\uDE00$", ["\u{1F600}"]],
  ["^\\u{1F600}+$", ["\u{1F600}\u{1F600}", "a"]],
  ["^[^a]$", ["\u{1F600}", "a"]],
  ["^(a)\\1$", ["aa", "ab"]],
  ["\\1(a)", ["a", "b"]],
  ["^(?:(a)|b)\\1$", ["b", "aa", "ab"]],
  ["(?=a)\\d", ["1", "a1"]],
  ["(?<!a)b", ["cb", "ab", "b"]],
  ["(?<=\\d)x", ["1x", "ax"]],
  ["^(?!x)\\w+$", ["yes", "xno"]],
  ["\\0", ["\0", "0"]],
  ["^\\p{Lu}\\p{Ll}*$", ["Élan", "élan"]],
  ["^\\P{L}+$", ["123", "a1"]],
  ["\\p{Script=Greek}", ["\u03b1", "a"]],
  ["^[\\s\\S]*$", ["any\nthing", ""]],
  ["^(ab)*?c", ["ababc", "abab"]],
  ["^x{2,3}$", ["xx", "xxxx"]],
  ["^[\\b]$", ["\b", "b"]],
  ["^\\/\\.\\-$", ["/.-"]],
  // Class escapes keep their meaning beside look-around and back-references.
  ["^(?=.*[A-Z])(?=.*\\d).{8,}$", ["Abcdefg\u0663", "Abcdefg3"]],
  ["^(?!\\s)[\\w\\s-]+$", ["café", "cafe x"]],
  ["^(?=)\\s*$", ["\u0085", "\ufeff", "\u00a0"]],
  ["^\\0?\\d$", ["\u0663", "\u00003", "7"]],
  ["(a)\\1\\W", ["aa\u00e9", "aa_"]],
  // Look-behind alternation, control escapes after look-around, named references, [] and [^].
  ["(?<=^|,)x", ["x", "a,x", "ax"]],
  ["(?<=\\s|^)#\\w+", ["#tag", "a #tag", "a#tag"]],
  ["(?=a)a\\cJ", ["a\n", "ab"]],
  ["\\cJ(?=)", ["\n", "J"]],
  ["(?<a>x)\\k<a>", ["xx", "xy"]],
  ["^[^]$", ["\n", "\u{1F600}", ""]],
  ["^a[]?$", ["a", "ab"]],
  // A class dash after a long escape, \B between the bytes of one character, counts past a
  // ceiling, a reference into a repeated group, line anchors after every line terminator.
  ["^[a-\\u{62}--y]$", ["0", "c", "-"]],
  ["^[\\x69-\\x6b-]+$", ["ij-", "h"]],
  ["\\B", ["a\u00e9b", "\u00e9", "ab"]],
  ["^[a-z]{1,1001}$", ["abc", ""]],
  ["^.{0,100000}$", ["abc"]],
  ["^(?:(a)|b)+\\1$", ["ab", "aba", "aa"]],
  ["^(?:x(a)|(b)y)+\\1\\2$", ["xaby", "byxaa", "xa"]],
  ["^(?!-)(\\p{L}+[- ]?){1,20}$", ["ab-cd", "-ab"]],
  ["^(?=.)(\\w\\w){20}$", ["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "a"]],
];

const matches = fixedMatches.map(([pattern, inputs]) => ({ pattern, inputs }));
for (let i = 0; i < 300; i++) {
  const pattern = randomPattern(2);
  const inputs = [];
  for (let j = 0; j < 10; j++) inputs.push(randomInput());
  matches.push({ pattern, inputs });
}

function valid(pattern) {
  try {
    new RegExp(pattern, "u");
    return true;
  } catch {
    return false;
  }
}

const fixture = {
  engine: `Node.js ${process.version}`,
  syntax: [...new Set(syntaxPatterns)].map((pattern) => {
    const entry = { pattern, valid: valid(pattern) };
    if (deliberate[pattern]) entry.deliberate = deliberate[pattern];
    return entry;
  }),
  matches: matches
    .filter(({ pattern }) => valid(pattern))
    .map(({ pattern, inputs }) => {
      const re = new RegExp(pattern, "u");
      return { pattern, inputs: [...new Set(inputs)].map((text) => [text, re.test(text)]) };
    }),
};
fs.writeFileSync(path.join(__dirname, "ecma_fixture.json"), JSON.stringify(fixture, null, 1) + "\n");
