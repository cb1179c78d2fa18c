/// {0:?}
struct Q<T: Iterator>(T) where <T as Iterator>::Item: Copy, T::Item: Clone, Self: Sized;
