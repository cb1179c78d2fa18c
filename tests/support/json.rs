//! Just enough JSON for rustc's diagnostics: the fixture runners read `--error-format=json`.

#[derive(Debug, PartialEq)]
pub enum Value {
    Null,
    Bool(bool),
    Num(f64),
    Str(String),
    Array(Vec<Value>),
    Object(Vec<(String, Value)>),
}

impl Value {
    pub fn get(&self, key: &str) -> Option<&Value> {
        match self {
            Value::Object(fields) => fields.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }
    pub fn str(&self) -> Option<&str> {
        match self {
            Value::Str(s) => Some(s),
            _ => None,
        }
    }
    pub fn num(&self) -> Option<u64> {
        match self {
            Value::Num(n) => Some(*n as u64),
            _ => None,
        }
    }
    pub fn items(&self) -> Vec<&Value> {
        match self {
            Value::Array(items) => items.iter().collect(),
            _ => Vec::new(),
        }
    }
}

/// One complete value, or None if `text` is not exactly one JSON value.
pub fn parse(text: &str) -> Option<Value> {
    let mut parser = Parser {
        s: text.as_bytes(),
        i: 0,
    };
    let value = parser.value()?;
    parser.ws();
    (parser.i == parser.s.len()).then_some(value)
}

struct Parser<'a> {
    s: &'a [u8],
    i: usize,
}

impl Parser<'_> {
    fn ws(&mut self) {
        while self
            .s
            .get(self.i)
            .map_or(false, |c| c.is_ascii_whitespace())
        {
            self.i += 1;
        }
    }

    fn eat(&mut self, c: u8) -> bool {
        self.ws();
        let found = self.s.get(self.i) == Some(&c);
        self.i += found as usize;
        found
    }

    fn keyword(&mut self, word: &str, value: Value) -> Option<Value> {
        let found = self.s[self.i..].starts_with(word.as_bytes());
        self.i += word.len() * found as usize;
        found.then_some(value)
    }

    fn value(&mut self) -> Option<Value> {
        self.ws();
        match *self.s.get(self.i)? {
            b'{' => {
                self.i += 1;
                let mut fields = Vec::new();
                if self.eat(b'}') {
                    return Some(Value::Object(fields));
                }
                loop {
                    self.ws();
                    let key = self.string()?;
                    if !self.eat(b':') {
                        return None;
                    }
                    fields.push((key, self.value()?));
                    if self.eat(b'}') {
                        return Some(Value::Object(fields));
                    }
                    if !self.eat(b',') {
                        return None;
                    }
                }
            }
            b'[' => {
                self.i += 1;
                let mut items = Vec::new();
                if self.eat(b']') {
                    return Some(Value::Array(items));
                }
                loop {
                    items.push(self.value()?);
                    if self.eat(b']') {
                        return Some(Value::Array(items));
                    }
                    if !self.eat(b',') {
                        return None;
                    }
                }
            }
            b'"' => self.string().map(Value::Str),
            b't' => self.keyword("true", Value::Bool(true)),
            b'f' => self.keyword("false", Value::Bool(false)),
            b'n' => self.keyword("null", Value::Null),
            _ => {
                let start = self.i;
                while self
                    .s
                    .get(self.i)
                    .map_or(false, |c| b"+-.eE0123456789".contains(c))
                {
                    self.i += 1;
                }
                std::str::from_utf8(&self.s[start..self.i])
                    .ok()?
                    .parse()
                    .ok()
                    .map(Value::Num)
            }
        }
    }

    fn string(&mut self) -> Option<String> {
        if self.s.get(self.i) != Some(&b'"') {
            return None;
        }
        self.i += 1;
        let mut out = Vec::new();
        loop {
            let c = *self.s.get(self.i)?;
            self.i += 1;
            match c {
                b'"' => return String::from_utf8(out).ok(),
                b'\\' => {
                    let escape = *self.s.get(self.i)?;
                    self.i += 1;
                    let simple = match escape {
                        b'"' => b'"',
                        b'\\' => b'\\',
                        b'/' => b'/',
                        b'b' => 8,
                        b'f' => 12,
                        b'n' => b'\n',
                        b'r' => b'\r',
                        b't' => b'\t',
                        b'u' => {
                            let mut unit = self.hex4()?;
                            // A surrogate pair spells one character outside the BMP.
                            if (0xD800..0xDC00).contains(&unit)
                                && self.s[self.i..].starts_with(b"\\u")
                            {
                                self.i += 2;
                                let low = self.hex4()?;
                                unit = 0x10000
                                    + ((unit - 0xD800) << 10)
                                    + (low.checked_sub(0xDC00)?);
                            }
                            let c = char::from_u32(unit).unwrap_or('\u{FFFD}');
                            out.extend_from_slice(c.encode_utf8(&mut [0; 4]).as_bytes());
                            continue;
                        }
                        _ => return None,
                    };
                    out.push(simple);
                }
                _ => out.push(c),
            }
        }
    }

    fn hex4(&mut self) -> Option<u32> {
        let digits = std::str::from_utf8(self.s.get(self.i..self.i + 4)?).ok()?;
        self.i += 4;
        u32::from_str_radix(digits, 16).ok()
    }
}

#[test]
fn reads_rustc_diagnostics() {
    let line = r#"{"$message_type":"diagnostic","message":"a \"q\" \u00e9 \ud83d\ude00\n","spans":[{"line_start":3,"is_primary":true,"x":null,"y":-1.5e0}],"children":[]}"#;
    let value = parse(line).unwrap();
    assert_eq!(
        value.get("message").and_then(Value::str),
        Some("a \"q\" é 😀\n")
    );
    let span = value.get("spans").unwrap().items()[0];
    assert_eq!(span.get("line_start").and_then(Value::num), Some(3));
    assert_eq!(span.get("is_primary"), Some(&Value::Bool(true)));
    assert_eq!(span.get("y"), Some(&Value::Num(-1.5)));
    for bad in [
        "",
        "{",
        r#"{"a":}"#,
        r#"["x",]"#,
        r#""\q""#,
        "{} x",
        "error: plain text",
    ] {
        assert_eq!(parse(bad), None, "{bad}");
    }
}
