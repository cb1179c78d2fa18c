// edition: 2018
include!("common/hygiene.rs");
