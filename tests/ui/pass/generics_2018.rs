// edition: 2018
include!("common/generics.rs");
