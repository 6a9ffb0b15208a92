// keeps kw_program non-empty while the program folders fill
namespace kw { void program_stub() {} }
