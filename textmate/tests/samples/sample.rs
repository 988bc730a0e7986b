use std::collections::HashMap;
/// Doc comment
#[derive(Debug, Clone)]
pub struct Point<'a> { name: &'a str, x: i32 }
impl<'a> Point<'a> {
    pub fn new(name: &'a str) -> Self { Self { name, x: 0 } }
}
fn main() {
    let mut map: HashMap<String, u8> = HashMap::new();
    let s = r#"raw "str""#;
    println!("{} {:?}", s, map.insert("a".into(), b'x'));
    match 3 { 1..=2 => {}, _ => unreachable!() }
}
