#!/usr/bin/env python3
"""The S3C44B0X's CMSIS-SVD description: the built file against the register header, and the
generator refusing a table that does not match the header.

Paths come from the environment (tests/board/svd/CMakeLists.txt): TORIVEL_SVD (the built
description), TORIVEL_REG_HEADER, TORIVEL_SVD_GENERATOR, TORIVEL_SVD_TABLE."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SVD = os.environ.get("TORIVEL_SVD", "")
HEADER = os.environ.get("TORIVEL_REG_HEADER", "")
GENERATOR = os.environ.get("TORIVEL_SVD_GENERATOR", "")
TABLE = os.environ.get("TORIVEL_SVD_TABLE", "")

ACCESS = {"read-only", "write-only", "read-write"}
# The chip's blocks a peripheral view is expected to show.
BLOCKS = ["INTC", "IOPORTS", "TIMERS", "RTC", "UART0", "UART1", "IIS", "BDMA0", "BDMA1", "ZDMA0", "LCD",
          "CLKPOWER", "WDT", "ADC", "IIC"]


def header_registers():
    """[(name, address, bits)] of every REGn(...) definition in the header, in order."""
    regs = []
    with open(HEADER, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#define\s+(\w+)\s+REG(8|16|32)\((0x[0-9A-Fa-f]+)\)", line)
            if m:
                regs.append((m.group(1), int(m.group(3), 16), int(m.group(2))))
    return regs


def header_bits():
    bits = {}
    with open(HEADER, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#define\s+BIT_(\w+)\s+\(0x1u?\s*<<\s*([0-9]+)\)", line)
            if m:
                bits.setdefault(m.group(1), int(m.group(2)))
    return bits


def number(element, tag):
    text = element.findtext(tag)
    if text is None:
        raise AssertionError(f"<{tag}> missing in <{element.tag}> {element.findtext('name')}")
    return int(text, 0)


class Description(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = ET.parse(SVD).getroot()
        cls.peripherals = cls.root.findall("peripherals/peripheral")
        # Every register with its absolute address, its peripheral and its element.
        cls.registers = []
        for p in cls.peripherals:
            base = number(p, "baseAddress")
            for r in p.findall("registers/register"):
                cls.registers.append((r.findtext("name"), base + number(r, "addressOffset"), p, r))

    def test_the_device(self):
        self.assertEqual(self.root.tag, "device")
        self.assertEqual(self.root.findtext("name"), "S3C44B0X")
        for tag in ("version", "description", "addressUnitBits", "width"):
            self.assertTrue(self.root.findtext(tag), tag)
        self.assertEqual(self.root.findtext("addressUnitBits"), "8")

    def test_every_header_register_once_at_its_address_and_size(self):
        described = {}
        for name, addr, _, r in self.registers:
            self.assertNotIn(name, described, f"{name} is described twice")
            described[name] = (addr, number(r, "size"))
        header = header_registers()
        self.assertGreater(len(header), 100)
        for name, addr, bits in header:
            with self.subTest(register=name):
                self.assertIn(name, described, "missing")
                self.assertEqual(described[name], (addr, bits), f"{name} at 0x{described[name][0]:08X}, "
                                 f"the header has 0x{addr:08X}")
        self.assertEqual(sorted(described), sorted(n for n, _, _ in header), "registers the header does not name")

    def test_each_register_has_access_and_a_reset_value_that_fits(self):
        for name, _, _, r in self.registers:
            with self.subTest(register=name):
                self.assertIn(r.findtext("access"), ACCESS)
                size = number(r, "size")
                value, mask = number(r, "resetValue"), number(r, "resetMask")
                self.assertLess(value, 1 << size)
                self.assertLess(mask, 1 << size)
                self.assertEqual(value & ~mask, 0, "reset bits set outside the defined ones")

    def test_the_chips_blocks_each_hold_their_registers_and_never_overlap(self):
        names = [p.findtext("name") for p in self.peripherals]
        self.assertEqual(len(names), len(set(names)), "a block is described twice")
        for block in BLOCKS:
            self.assertIn(block, names)
        spans = []
        for p in self.peripherals:
            base = number(p, "baseAddress")
            blocks = p.findall("addressBlock")
            self.assertEqual(len(blocks), 1, p.findtext("name"))
            start, size = base + number(blocks[0], "offset"), number(blocks[0], "size")
            spans.append((start, start + size, p.findtext("name")))
            for r in p.findall("registers/register"):
                addr = base + number(r, "addressOffset")
                self.assertTrue(start <= addr and addr + number(r, "size") // 8 <= start + size,
                                f"{r.findtext('name')} outside its block {p.findtext('name')}")
        spans.sort()
        for a, b in zip(spans, spans[1:]):
            self.assertLessEqual(a[1], b[0], f"{a[2]} and {b[2]} overlap")
        # Where the header puts a register is the block it belongs to.
        where = {name: p.findtext("name") for name, _, p, _ in self.registers}
        for name, block in [("INTMSK", "INTC"), ("PDATG", "IOPORTS"), ("TCNTO5", "TIMERS"), ("TICNT", "RTC"),
                            ("UTXH0", "UART0"), ("URXH1", "UART1"), ("IISFIF", "IIS"), ("BDICNT0", "BDMA0"),
                            ("BDICNT1", "BDMA1"), ("ZDICNT0", "ZDMA0"), ("DITHMODE", "LCD"), ("CLKCON", "CLKPOWER")]:
            self.assertEqual(where.get(name), block, name)

    def test_fields_lie_inside_their_register_apart_from_each_other(self):
        with_fields = 0
        for name, _, _, r in self.registers:
            size = number(r, "size")
            used, seen = 0, set()
            fields = r.findall("fields/field")
            with_fields += bool(fields)
            for fl in fields:
                with self.subTest(register=name, field=fl.findtext("name")):
                    lsb, width = number(fl, "bitOffset"), number(fl, "bitWidth")
                    self.assertGreater(width, 0)
                    self.assertLessEqual(lsb + width, size)
                    bits = ((1 << width) - 1) << lsb
                    self.assertEqual(bits & used, 0, "overlaps another field")
                    self.assertNotIn(fl.findtext("name"), seen)
                    used |= bits
                    seen.add(fl.findtext("name"))
                    if fl.find("access") is not None:
                        self.assertIn(fl.findtext("access"), ACCESS)
        self.assertGreater(with_fields, 60, "fields of the modelled blocks")

    def test_interrupt_bits_and_sources_are_the_headers(self):
        bits = header_bits()
        fields = {}
        for name, _, _, r in self.registers:
            fields[name] = {fl.findtext("name"): number(fl, "bitOffset") for fl in r.findall("fields/field")}
        for reg in ("INTPND", "INTMOD", "INTMSK", "I_ISPR", "I_ISPC", "F_ISPR", "F_ISPC"):
            for src in ("ADC", "TIMER0", "TICK", "EINT4567", "EINT0", "BDMA0", "URXD0"):
                self.assertEqual(fields[reg].get(src), bits[src], f"{reg}.{src}")
        self.assertEqual(fields["INTMSK"].get("GLOBAL"), 26)
        self.assertEqual(fields["EXTINTPND"], {"EINT4": 0, "EINT5": 1, "EINT6": 2, "EINT7": 3})
        for p in self.peripherals:
            for irq in p.findall("interrupt"):
                with self.subTest(peripheral=p.findtext("name"), interrupt=irq.findtext("name")):
                    self.assertEqual(number(irq, "value"), bits[irq.findtext("name")])
                    self.assertLess(number(irq, "value"), 26, "an interrupt controller source")

    def test_registers_a_read_changes_say_so(self):
        # A debugger refreshing its view must not pop a FIFO: these are marked.
        action = {name: r.findtext("readAction") for name, _, _, r in self.registers}
        for name in ("URXH0", "URXH1", "IISFIF"):
            self.assertEqual(action[name], "modify", name)
        self.assertIsNone(action["INTPND"])


class Generator(unittest.TestCase):
    """A table that does not match the header stops the build and leaves no description."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torivel-svd-")
        with open(TABLE, encoding="utf-8") as f:
            self.table = f.read()
        with open(HEADER, encoding="utf-8") as f:
            self.header = f.read()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def generate(self, table, header=None, output="out.svd"):
        tpath, hpath = os.path.join(self.dir, "table.txt"), os.path.join(self.dir, "s3c44b0x.h")
        with open(tpath, "w", encoding="utf-8") as f:
            f.write(table)
        with open(hpath, "w", encoding="utf-8") as f:
            f.write(self.header if header is None else header)
        return subprocess.run([sys.executable, GENERATOR, "--header", hpath, "--table", tpath, "--version", "1",
                               "--output", os.path.join(self.dir, output)], capture_output=True, text=True)

    def test_the_table_as_it_is(self):
        r = self.generate(self.table)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "out.svd"), encoding="utf-8") as f, open(SVD, encoding="utf-8") as built:
            self.assertEqual(f.read().replace("<version>1</version>", ""),
                             re.sub(r"<version>[^<]*</version>", "", built.read()),
                             "the built description is the generator's output for the sources")

    def test_faults_are_refused_with_where_and_what(self):
        first_field = 'field INFRA_RED 6 1 "Infra-red mode"\n'
        cases = [
            ("a header register left out", re.sub(r'register TICNT .*\n(field .*\n)*', "", self.table),
             None, "missing from the table: TICNT"),
            ("a register the header lacks", self.table + 'register UCON2 rw 0x0 "no such"\n', None,
             "UCON2 is not a register of"),
            ("a register twice", self.table + 'register SYSCFG rw 0x0 "again"\n', None, "SYSCFG is listed twice"),
            ("overlapping fields", self.table.replace(first_field, first_field + 'field WIDE 5 2 "overlaps"\n'),
             None, "overlaps another field"),
            ("a field past the register", self.table.replace(first_field, first_field + 'field HIGH 31 2 "past"\n'),
             None, "lies outside its 32 bits"),
            ("a reset value that is no number", self.table.replace("register SYSCFG rw 0x01", "register SYSCFG rw 1x"),
             None, "reset value '1x' is not hexadecimal"),
            ("a reset value too wide", self.table.replace("register SYSCFG rw 0x01", "register SYSCFG rw 0x100000000"),
             None, "does not fit its 32 bits"),
            ("an access that is none", self.table.replace("register SYSCFG rw", "register SYSCFG rx"), None,
             "access 'rx' of SYSCFG"),
            ("an unknown fieldset", self.table.replace("fields=ULCON\n", "fields=ULCONX\n", 1), None,
             "no fieldset ULCONX"),
            ("a bit the header lacks", self.table.replace("bit BIT_ADC ", "bit BIT_ADCX "), None,
             "BIT_ADCX is no bit of the register header"),
            ("an unknown option", self.table.replace("fields=UDATA read=modify", "fields=UDATA read=pop", 1), None, "read=pop is not one of"),
            ("an unknown line", self.table + "registre X rw 0 \"typo\"\n", None, "unknown line kind 'registre'"),
            ("an unclosed quote", self.table + 'peripheral X "open\n', None, "No closing quotation"),
            ("a header register twice", self.table, self.header.replace(
                "#define SBUSCON ", "#define SYSCFG     REG32(0x01C00004)\n#define SBUSCON "), "SYSCFG is defined twice"),
            ("a header without registers", self.table, "#define NOTHING 1\n", "no REG8/REG16/REG32"),
        ]
        for what, table, header, message in cases:
            with self.subTest(what):
                out = os.path.join(self.dir, "out.svd")
                with open(out, "w", encoding="utf-8") as f:
                    f.write("the previous description\n")
                r = self.generate(table, header)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertTrue(r.stderr.startswith("make_svd: "), r.stderr)
                with open(out, encoding="utf-8") as f:
                    self.assertEqual(f.read(), "the previous description\n", "the old file is left as it was")
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".svd-")], [], "no partial file")

    def test_the_line_of_a_fault_is_named(self):
        table = self.table.replace("register SYSCFG rw 0x01", "register SYSCFG rw 1x")
        line = table[:table.index("register SYSCFG rw 1x")].count("\n") + 1
        r = self.generate(table)
        self.assertIn(f"table.txt:{line}: ", r.stderr)


if __name__ == "__main__":
    for name, path in (("TORIVEL_SVD", SVD), ("TORIVEL_REG_HEADER", HEADER), ("TORIVEL_SVD_GENERATOR", GENERATOR),
                       ("TORIVEL_SVD_TABLE", TABLE)):
        if not os.path.isfile(path):
            sys.exit(f"{name}: no file at {path!r}")
    unittest.main()
