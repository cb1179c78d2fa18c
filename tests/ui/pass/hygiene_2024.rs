// edition: 2024
include!("common/hygiene.rs");
