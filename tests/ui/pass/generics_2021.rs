// edition: 2021
include!("common/generics.rs");
