// edition: 2024
include!("common/generics.rs");
