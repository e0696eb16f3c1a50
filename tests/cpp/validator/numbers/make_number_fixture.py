#!/usr/bin/env python3
"""Writes number_fixture.tsv: expected answers of the number readers, comparisons, equality,
integrality and divisibility, computed with fractions.Fraction and decimal.Decimal.

Every text stays within the exact readers' limits (exponents of a few hundred), where the C++
answers must be exact. Run once from this folder; the output is committed beside it.

Rows, tab-separated:
  big   TEXT  VALUE|-          parse_big_integer (decimal digits of the value, or none)
  frac  TEXT  NUM/DEN|-        parse_exact_fraction (lowest terms, or none)
  int   TEXT  0|1              integrality by value
  cmp   A     B     -1|0|1     order of A relative to B (the test also checks B against A)
  mult  DIVISOR DIVIDEND 0|1   whether DIVIDEND / DIVISOR is an integer (DIVISOR > 0)
  multf DIVISOR DIVIDEND 0|1   the same, DIVISOR and DIVIDEND written as shortest doubles
"""
import random
import re
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

INT_TEXT = re.compile(r"^[+-]?[0-9]+$")
TWO_53 = 2**53

CURATED = [
    "0", "-0", "0.0", "-0.0", "0e5", "0.0e-3", "1", "-1", "1.0", "-1.00", "1e0", "1.0e0", "10e-1",
    "100e-2", "0.1e1", "1.5", "-2.5", "15e-1", "1.5e1", "1.50e1", "1e3", "1e-1", "0.1", "0.10",
    "1.25e-1", "0.3", "0.35", "4.5", "2", "3", "7", "12", "-3",
    "9007199254740991", "9007199254740992", "9007199254740993", "-9007199254740992",
    "-9007199254740993", "9007199254740992.5", "9007199254740993.5", "9007199254740992.0",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "18446744073709551615.5",
    "1152921504606847176.5", "1152921504606847177", "1152921504606847176", "1152921504606847232",
    "12345678901234567890123", "1234567890123456789012.3e1", "1e20", "1e30", "1000000000000000000000000000001",
    "5.00000000000000000001", "4.99999999999999999999", "0.1000000000000000000001",
    "0.09999999999999999999", "0.1000000000000000055511151231257827", "1e-30", "1e-31",
    "1e-320", "-1e-320", "1e-400", "-1e-400", "1e300", "1e400", "-1e400", "1.5e400", "1e-5",
    "123.456", "-123.456e2", "1e22", "1e23", "3e-2", "2.5e-3",
]


def fraction(text):
    return Fraction(Decimal(text))


def scale_of(text):
    mantissa, _, exponent = text.lower().partition("e")
    fraction_digits = len(mantissa.split(".")[1]) if "." in mantissa else 0
    return (int(exponent) if exponent else 0) - fraction_digits


def fits_i64(text):
    return INT_TEXT.match(text) and -2**63 <= int(text) < 2**63


def big_reading(text):
    if fits_i64(text) and abs(int(text)) <= TWO_53:
        return None
    value = fraction(text)
    if value.denominator != 1:
        return None
    return value.numerator


def fraction_reading(text):
    if fits_i64(text):
        return None
    if "e" not in text.lower():
        return fraction(text) if "." in text else None
    return fraction(text) if scale_of(text) < 0 else None


def shortest(value):
    return repr(float(value)).replace("e+", "e")


def sign(value):
    return (value > 0) - (value < 0)


def main():
    rng = random.Random(20240611)
    texts = list(CURATED)
    for _ in range(40):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 30))).lstrip("0") or "0"
        text = ("-" if rng.random() < 0.3 else "") + digits
        if rng.random() < 0.5:
            cut = rng.randint(1, len(digits))
            text = text[: len(text) - len(digits) + cut] + "." + (digits[cut:] or "0")
        if rng.random() < 0.4:
            text += "e" + str(rng.randint(-40, 40))
        texts.append(text)
    # Neighbours: the same value spelled another way, and values one unit in the last place away.
    for base in ["9007199254740993", "1152921504606847177", "12345678901234567890123", "0.1", "2.5"]:
        value = fraction(base)
        texts.append(str(Decimal(value.numerator) / Decimal(value.denominator)) + "000")
        texts.append(format(Decimal(base).scaleb(-3), "f") + "e3")

    rows = []
    for text in texts:
        big = big_reading(text)
        rows.append(("big", text, "-" if big is None else str(big)))
        frac = fraction_reading(text)
        rows.append(("frac", text, "-" if frac is None else f"{frac.numerator}/{frac.denominator}"))
        rows.append(("int", text, str(int(fraction(text).denominator == 1))))
    curated = CURATED
    pairs = [(a, b) for i, a in enumerate(curated) for b in curated[i:]]
    for a in texts[len(curated):]:
        pairs += [(a, b) for b in rng.sample(curated, 8)]
        pairs += [(a, b) for b in rng.sample(texts[len(curated):], 4)]
    for a, b in pairs:
        rows.append(("cmp", a, b, str(sign(fraction(a) - fraction(b)))))
    divisors = [t for t in texts if fraction(t) > 0 and abs(Decimal(t).adjusted()) < 60]
    divisors = rng.sample(divisors, 12) + ["0.1", "3", "9007199254740993", "0.25", "1e-5", "2"]
    for divisor in divisors:
        for dividend in texts:
            if abs(fraction(dividend)) > 0 and abs(Decimal(dividend).adjusted()) > 300:
                continue
            rows.append(("mult", divisor, dividend, str(int((fraction(dividend) / fraction(divisor)).denominator == 1))))
    doubles = ["0.1", "0.2", "0.3", "0.5", "1.5", "2.5", "0.01", "3", "7", "1e-10", "0.35", "12.5", "1e15"]
    for divisor in doubles:
        for dividend in doubles + ["0", "-0.3", "4.5", "10", "0.7", "1e20", "123.456", "1e-5", "-7.5"]:
            d, n = shortest(divisor), shortest(dividend)
            rows.append(("multf", d, n, str(int((fraction(n) / fraction(d)).denominator == 1))))

    out = Path(__file__).with_name("number_fixture.tsv")
    out.write_text("".join("\t".join(row) + "\n" for row in rows))
    print(f"{len(rows)} rows to {out}")


if __name__ == "__main__":
    main()
