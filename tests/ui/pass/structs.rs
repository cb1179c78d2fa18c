// edition: 2021
include!("common/structs.rs");
