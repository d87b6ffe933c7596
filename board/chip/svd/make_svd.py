#!/usr/bin/env python3
"""Writes the CMSIS-SVD description of the S3C44B0X's registers, for debugger front ends.

Names, addresses and sizes come from the firmware's register header (s3c44b0x.h), so the
description never disagrees with what the firmware reaches; blocks, access, values after
reset and fields come from s3c44b0x_registers.txt beside this script (its head says how it
is written). Anything that does not match between the two stops the build with the file and
line to fix, and no description is written.

    make_svd.py --header s3c44b0x.h --table s3c44b0x_registers.txt --version 0.1.0 --output S3C44B0X.svd
"""
import argparse
import os
import re
import shlex
import sys
import tempfile
from xml.sax.saxutils import escape

REGISTER_RE = re.compile(r"^#define\s+([A-Z][A-Z0-9_]*)\s+REG(8|16|32)\((0x[0-9A-Fa-f]+)\)")
BIT_RE = re.compile(r"^#define\s+(BIT_[A-Z0-9_]+)\s+\(0x1u?\s*<<\s*([0-9]+)\)")
ACCESS = {"r": "read-only", "w": "write-only", "rw": "read-write"}
READ_ACTIONS = {"modify", "clear"}
WRITE_VALUES = {"oneToClear"}


class TableError(Exception):
    pass


def read_header(path):
    """The header's registers {name: (address, size in bits)}, in order, and its BIT_ macros."""
    registers, bits = {}, {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            m = REGISTER_RE.match(line)
            if m:
                name, size, addr = m.group(1), int(m.group(2)), int(m.group(3), 16)
                if name in registers:
                    raise TableError(f"{path}:{n}: {name} is defined twice")
                registers[name] = (addr, size)
                continue
            m = BIT_RE.match(line)
            if m:
                bits[m.group(1)] = int(m.group(2))
    if not registers:
        raise TableError(f"{path}: no REG8/REG16/REG32 register definitions")
    return registers, bits


def parse_reset(text, where):
    """(value, mask) from "0x1F", "0x00/0xF0" or "?"."""
    if text == "?":
        return 0, 0
    value, _, mask = text.partition("/")
    try:
        return int(value, 16), int(mask, 16) if mask else None
    except ValueError:
        raise TableError(f"{where}: reset value {text!r} is not hexadecimal, VALUE/MASK or ?") from None


def parse_int(text, what, where):
    if not text.isdigit():
        raise TableError(f"{where}: {what} {text!r} is not a number")
    return int(text)


def options(tokens, allowed, where):
    got = {}
    for t in tokens:
        key, eq, value = t.partition("=")
        if not eq or key not in allowed:
            raise TableError(f"{where}: unknown option {t!r} (known: {', '.join(sorted(allowed))})")
        got[key] = value
    return got


def read_table(path, header_bits):
    """The blocks in order: [{name, description, group, interrupts, registers: [...]}]."""
    peripherals, fieldsets = [], {}
    target = None  # the register or fieldset the field lines belong to
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            where = f"{path}:{n}"
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            try:
                words = shlex.split(line)
            except ValueError as e:
                raise TableError(f"{where}: {e}") from None
            kind, args = words[0], words[1:]
            if kind == "fieldset":
                if len(args) != 1 or args[0] in fieldsets:
                    raise TableError(f"{where}: fieldset needs one new name")
                target = {"name": args[0], "fields": [], "where": where}
                fieldsets[args[0]] = target
            elif kind == "peripheral":
                if len(args) < 2:
                    raise TableError(f"{where}: peripheral NAME \"description\" [group=GROUP]")
                opts = options(args[2:], {"group"}, where)
                peripherals.append({"name": args[0], "description": args[1], "group": opts.get("group"),
                                    "interrupts": [], "registers": []})
                target = None
            elif kind == "interrupt":
                if not peripherals or len(args) != 1:
                    raise TableError(f"{where}: interrupt BIT_X, inside a peripheral")
                if args[0] not in header_bits:
                    raise TableError(f"{where}: {args[0]} is no bit of the register header")
                peripherals[-1]["interrupts"].append((args[0][len("BIT_"):], header_bits[args[0]]))
            elif kind == "register":
                if not peripherals or len(args) < 4:
                    raise TableError(f"{where}: register NAME ACCESS RESET \"description\" [options], inside a peripheral")
                name, access, reset, description = args[:4]
                if access not in ACCESS:
                    raise TableError(f"{where}: access {access!r} of {name} is not r, w or rw")
                opts = options(args[4:], {"fields", "read", "write"}, where)
                if "read" in opts and opts["read"] not in READ_ACTIONS:
                    raise TableError(f"{where}: read={opts['read']} is not one of {', '.join(sorted(READ_ACTIONS))}")
                if "write" in opts and opts["write"] not in WRITE_VALUES:
                    raise TableError(f"{where}: write={opts['write']} is not one of {', '.join(sorted(WRITE_VALUES))}")
                target = {"name": name, "access": access, "reset": parse_reset(reset, where),
                          "description": description, "fields": [], "where": where,
                          "read": opts.get("read"), "write": opts.get("write")}
                for set_name in filter(None, opts.get("fields", "").split(",")):
                    if set_name not in fieldsets:
                        raise TableError(f"{where}: no fieldset {set_name} above this line")
                    target["fields"].extend(fieldsets[set_name]["fields"])
                peripherals[-1]["registers"].append(target)
            elif kind in ("field", "array", "bit"):
                if target is None:
                    raise TableError(f"{where}: {kind} outside a register or fieldset")
                target["fields"].extend(parse_fields(kind, args, header_bits, where))
            else:
                raise TableError(f"{where}: unknown line kind {kind!r}")
    return peripherals


def parse_fields(kind, args, header_bits, where):
    if kind == "bit":
        if len(args) != 2:
            raise TableError(f"{where}: bit BIT_X \"description\"")
        if args[0] not in header_bits:
            raise TableError(f"{where}: {args[0]} is no bit of the register header")
        return [{"name": args[0][len("BIT_"):], "lsb": header_bits[args[0]], "width": 1, "access": None,
                 "description": args[1], "where": where}]
    if kind == "field":
        if len(args) == 5 and args[3] in ACCESS:
            access = args[3]
        elif len(args) == 4:
            access = None
        else:
            raise TableError(f"{where}: field NAME LSB WIDTH [r|w|rw] \"description\"")
        return [{"name": args[0], "lsb": parse_int(args[1], "LSB", where), "width": parse_int(args[2], "width", where),
                 "access": access, "description": args[-1], "where": where}]
    if len(args) != 7:
        raise TableError(f"{where}: array PREFIX FIRST COUNT LSB WIDTH STRIDE \"description\"")
    first, count, lsb, width, stride = (parse_int(a, w, where) for a, w in
                                        zip(args[1:6], ("FIRST", "COUNT", "LSB", "WIDTH", "STRIDE")))
    return [{"name": f"{args[0]}{first + i}", "lsb": lsb + i * stride, "width": width, "access": None,
             "description": args[6].replace("%d", str(first + i)), "where": where} for i in range(count)]


def check(peripherals, registers, header_path):
    """Every header register once, nothing else; fields inside their register, apart."""
    seen = {}
    for p in peripherals:
        if not p["registers"]:
            raise TableError(f"peripheral {p['name']} has no registers")
        for r in p["registers"]:
            name = r["name"]
            if name in seen:
                raise TableError(f"{r['where']}: {name} is listed twice (first at {seen[name]})")
            seen[name] = r["where"]
            if name not in registers:
                raise TableError(f"{r['where']}: {name} is not a register of {header_path}")
            size = registers[name][1]
            value, mask = r["reset"]
            limit = (1 << size) - 1
            if value > limit or (mask is not None and mask > limit):
                raise TableError(f"{r['where']}: the reset value of {name} does not fit its {size} bits")
            used = 0
            names = set()
            for fl in r["fields"]:
                bits = ((1 << fl["width"]) - 1) << fl["lsb"]
                if fl["width"] == 0 or fl["lsb"] + fl["width"] > size:
                    raise TableError(f"{fl['where']}: field {fl['name']} of {name} lies outside its {size} bits")
                if bits & used:
                    raise TableError(f"{fl['where']}: field {fl['name']} of {name} overlaps another field")
                if fl["name"] in names:
                    raise TableError(f"{fl['where']}: {name} has two fields named {fl['name']}")
                used |= bits
                names.add(fl["name"])
    missing = [n for n in registers if n not in seen]
    if missing:
        raise TableError(f"registers of {header_path} missing from the table: {', '.join(missing)}")


def hex32(v):
    return f"0x{v:08X}"


def svd(peripherals, registers, version):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<!-- Generated by board/chip/svd/make_svd.py from firmware/BSP/include/s3c44b0x.h and",
           "     board/chip/svd/s3c44b0x_registers.txt. -->",
           '<device schemaVersion="1.3" xmlns:xs="http://www.w3.org/2001/XMLSchema-instance" '
           'xs:noNamespaceSchemaLocation="CMSIS-SVD.xsd">',
           "  <vendor>Samsung</vendor>",
           "  <name>S3C44B0X</name>",
           f"  <version>{escape(version)}</version>",
           "  <description>S3C44B0X (ARM7TDMI) special registers, as the torivel firmware and its board "
           "model use them</description>",
           "  <addressUnitBits>8</addressUnitBits>",
           "  <width>32</width>",
           "  <size>32</size>",
           "  <access>read-write</access>",
           "  <resetValue>0x00000000</resetValue>",
           "  <resetMask>0xFFFFFFFF</resetMask>",
           "  <peripherals>"]
    for p in peripherals:
        base = min(registers[r["name"]][0] for r in p["registers"])
        end = max(registers[r["name"]][0] + registers[r["name"]][1] // 8 for r in p["registers"])
        out += ["    <peripheral>",
                f"      <name>{p['name']}</name>",
                f"      <description>{escape(p['description'])}</description>"]
        if p["group"]:
            out.append(f"      <groupName>{p['group']}</groupName>")
        out += [f"      <baseAddress>{hex32(base)}</baseAddress>",
                "      <addressBlock>",
                "        <offset>0x0</offset>",
                f"        <size>0x{end - base:X}</size>",
                "        <usage>registers</usage>",
                "      </addressBlock>"]
        for name, number in p["interrupts"]:
            out += ["      <interrupt>", f"        <name>{name}</name>", f"        <value>{number}</value>",
                    "      </interrupt>"]
        out.append("      <registers>")
        for r in sorted(p["registers"], key=lambda r: registers[r["name"]][0]):
            addr, size = registers[r["name"]]
            value, mask = r["reset"]
            if mask is None:
                mask = (1 << size) - 1
            out += ["        <register>",
                    f"          <name>{r['name']}</name>",
                    f"          <description>{escape(r['description'])}</description>",
                    f"          <addressOffset>0x{addr - base:X}</addressOffset>",
                    f"          <size>{size}</size>",
                    f"          <access>{ACCESS[r['access']]}</access>",
                    f"          <resetValue>{hex32(value)}</resetValue>",
                    f"          <resetMask>{hex32(mask)}</resetMask>"]
            if r["write"]:
                out.append(f"          <modifiedWriteValues>{r['write']}</modifiedWriteValues>")
            if r["read"]:
                out.append(f"          <readAction>{r['read']}</readAction>")
            if r["fields"]:
                out.append("          <fields>")
                for fl in sorted(r["fields"], key=lambda fl: -fl["lsb"]):
                    out += ["            <field>",
                            f"              <name>{fl['name']}</name>",
                            f"              <description>{escape(fl['description'])}</description>",
                            f"              <bitOffset>{fl['lsb']}</bitOffset>",
                            f"              <bitWidth>{fl['width']}</bitWidth>"]
                    if fl["access"]:
                        out.append(f"              <access>{ACCESS[fl['access']]}</access>")
                    out.append("            </field>")
                out.append("          </fields>")
            out.append("        </register>")
        out += ["      </registers>", "    </peripheral>"]
    out += ["  </peripherals>", "</device>", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--header", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--output", required=True)
    a = ap.parse_args()
    try:
        registers, bits = read_header(a.header)
        peripherals = read_table(a.table, bits)
        check(peripherals, registers, a.header)
        text = svd(peripherals, registers, a.version)
    except (TableError, OSError) as e:
        print(f"make_svd: {e}", file=sys.stderr)
        return 1
    # Written whole or not at all: a half-written description is never left behind.
    out_dir = os.path.dirname(os.path.abspath(a.output))
    os.makedirs(out_dir, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=out_dir, prefix=".svd-")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, 0o644)
    os.replace(tmp, a.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
